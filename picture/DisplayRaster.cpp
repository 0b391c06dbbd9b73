#include "picture/DisplayRaster.h"

#include <QImage>
#include <QRgb>

#include <bit>
#include <cstring>

#include "picture/DecodeLimit.h"
#include "picture/Decoders.h"
#include "picture/PictureResult.h"

namespace quillform {

void DecodeDisplayRaster(const char* path, DisplayRaster& view) {
  QImage image;
  if (ReadPicture(path, image, 32) != kPictureOk) return;
  if (!FitsDecodeLimit(image.width(), image.height(), 32)) return;
  if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32) {
    image.convertTo(QImage::Format_ARGB32);  // in place where Qt can
    if (image.isNull() || image.format() != QImage::Format_ARGB32) return;
  }

  view.Reset();
  const std::int32_t width = image.width();
  const std::int32_t height = image.height();
  const std::size_t bytes = 4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // calloc: zero-filled as promised, and cheap for large blocks.
  auto* memory = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
  if (memory == nullptr) return;
  view.pixels.reset(memory);

  // QRgb is 0xAARRGGBB in a 32-bit word; stored big-endian it gives the
  // bytes A, R, G, B. One byte swap a pixel, which the compiler vectorises.
  for (std::int32_t y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    std::uint8_t* out = memory + 4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(y);
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint32_t px = in[x];
      if constexpr (std::endian::native == std::endian::little) px = __builtin_bswap32(px);
      std::memcpy(out + 4 * static_cast<std::size_t>(x), &px, 4);
    }
  }
  view.width = width;
  view.height = height;
}

}  // namespace quillform
