// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/DisplayRaster.h"

#include <QImage>
#include <QRgb>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "picture/DecodeLimit.h"
#include "picture/DecoderMessages.h"
#include "picture/Decoders.h"
#include "picture/PictureResult.h"
#include "picture/Rows.h"

namespace quillform {
namespace {

using Byte = std::uint8_t;

// QRgb is 0xAARRGGBB in a 32-bit word; stored big-endian it gives the bytes
// A, R, G, B. One byte swap a pixel, which the compiler vectorises.
inline std::uint32_t ToRasterOrder(std::uint32_t px) noexcept {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(px);
  return px;
}

void SwapInPlace(std::uint32_t* px, std::size_t count) noexcept {
  for (std::size_t i = 0; i < count; ++i) px[i] = ToRasterOrder(px[i]);
}

// Raster memory the decoder may write into straight away. Whoever drops the
// last image over it frees it, unless the raster took it over.
struct RasterMemory {
  void* memory = nullptr;
  bool adopted = false;
};

void ReleaseRasterMemory(void* info) {
  auto* raster = static_cast<RasterMemory*>(info);
  if (!raster->adopted) {
    std::free(raster->memory);
    raster->memory = nullptr;
  }
}

void CopyFullSize(const QImage& image, Byte* raster) {
  RowSource rows(image);
  const int width = image.width();
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* in = rows.Argb(y);
    if (in == nullptr) continue;  // the raster's zeros: nothing shown
    Byte* out = raster + 4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t px = ToRasterOrder(in[x]);
      std::memcpy(out + 4 * static_cast<std::size_t>(x), &px, 4);
    }
  }
}

// Each output pixel is the average of the source pixels that fall into it
// (colour weighted by alpha), one source row at a time.
void CopyReduced(const QImage& image, int outWidth, int outHeight, Byte* raster) {
  const int width = image.width();
  const int height = image.height();
  std::vector<int> column(static_cast<std::size_t>(width));
  for (int x = 0; x < width; ++x) {
    column[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * outWidth / width);
  }
  const auto cells = static_cast<std::size_t>(outWidth);
  std::vector<std::uint64_t> sumA(cells), sumR(cells), sumG(cells), sumB(cells), count(cells);
  const auto flush = [&](int oy) {
    Byte* out = raster + 4 * cells * static_cast<std::size_t>(oy);
    for (std::size_t i = 0; i < cells; ++i) {
      const std::uint64_t n = std::max<std::uint64_t>(count[i], 1);
      const std::uint64_t a = sumA[i];
      out[4 * i] = static_cast<Byte>((a + n / 2) / n);
      out[4 * i + 1] = a == 0 ? 0 : static_cast<Byte>((sumR[i] + a / 2) / a);
      out[4 * i + 2] = a == 0 ? 0 : static_cast<Byte>((sumG[i] + a / 2) / a);
      out[4 * i + 3] = a == 0 ? 0 : static_cast<Byte>((sumB[i] + a / 2) / a);
      sumA[i] = sumR[i] = sumG[i] = sumB[i] = count[i] = 0;
    }
  };
  RowSource rows(image);
  const std::vector<QRgb> nothing(static_cast<std::size_t>(width));  // a row Qt could not convert
  int current = 0;
  for (int y = 0; y < height; ++y) {
    const int oy = static_cast<int>(static_cast<std::int64_t>(y) * outHeight / height);
    if (oy != current) {
      flush(current);
      current = oy;
    }
    const QRgb* in = rows.Argb(y);
    if (in == nullptr) in = nothing.data();
    for (int x = 0; x < width; ++x) {
      const QRgb px = in[x];
      const std::size_t i = static_cast<std::size_t>(column[static_cast<std::size_t>(x)]);
      const std::uint64_t a = qAlpha(px);
      sumA[i] += a;
      sumR[i] += a * static_cast<std::uint64_t>(qRed(px));
      sumG[i] += a * static_cast<std::uint64_t>(qGreen(px));
      sumB[i] += a * static_cast<std::uint64_t>(qBlue(px));
      ++count[i];
    }
  }
  flush(current);
}

// Raster memory for a picture that will be shown at full size, for the
// decoder to write into (DecodeRequest::target).
QImage RasterTarget(RasterMemory& direct, QSize size, QImage::Format format) {
  if (direct.memory != nullptr) return {};
  const std::size_t bytes =
      4 * static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height());
  direct.memory = std::calloc(bytes, 1);
  if (direct.memory == nullptr) return {};
  return QImage(static_cast<uchar*>(direct.memory), size.width(), size.height(), qsizetype{4} * size.width(),
                format, ReleaseRasterMemory, &direct);
}

// The raster's size for a picture of this size.
QSize RasterSize(int width, int height, int max_side) {
  if (max_side > 0 && std::max(width, height) > max_side) {
    const double scale = static_cast<double>(max_side) / std::max(width, height);
    return {std::clamp(static_cast<int>(width * scale + 0.5), 1, max_side),
            std::clamp(static_cast<int>(height * scale + 0.5), 1, max_side)};
  }
  return {width, height};
}

// Makes view from a decoded picture: takes over direct's memory when the
// decoder wrote the picture into it at the raster's size (then image must
// not be read again), else copies or reduces image, only reading it.
int MakeRaster(const QImage& image, const DecodeInfo& info, RasterMemory* direct, DisplayRaster& view,
               int max_side) {
  const int width = image.width();
  const int height = image.height();
  const QSize out = RasterSize(width, height, max_side);
  const int outWidth = out.width();
  const int outHeight = out.height();
  if (!FitsDecodeLimit(outWidth, outHeight, 32)) return kPictureTooLarge;
  // The decoder may already have reduced the picture (JPEG can).
  const bool decoderReduced = info.reduced && info.sourceSize.isValid();
  const std::int32_t sourceWidth = decoderReduced ? info.sourceSize.width() : width;
  const std::int32_t sourceHeight = decoderReduced ? info.sourceSize.height() : height;

  // The decoder wrote straight into raster memory: reorder it in place.
  if (direct != nullptr && direct->memory != nullptr && image.constBits() == direct->memory &&
      outWidth == width && outHeight == height && image.bytesPerLine() == qsizetype{4} * width &&
      (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)) {
    auto* memory = static_cast<Byte*>(direct->memory);
    direct->adopted = true;  // the raster owns the memory from here on
    SwapInPlace(reinterpret_cast<std::uint32_t*>(memory),
                static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    view.Reset();
    view.pixels.reset(memory);
    view.width = width;
    view.height = height;
    view.source_width = sourceWidth;
    view.source_height = sourceHeight;
    return kPictureOk;
  }

  // From here on the view's old picture is gone.
  view.Reset();
  const std::size_t bytes = 4 * static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(outHeight);
  auto* memory = static_cast<Byte*>(std::calloc(bytes, 1));
  if (memory == nullptr) return kPictureNoMemory;
  view.pixels.reset(memory);
  if (outWidth == width && outHeight == height) {
    CopyFullSize(image, memory);
  } else {
    CopyReduced(image, outWidth, outHeight, memory);
  }
  view.width = outWidth;
  view.height = outHeight;
  view.source_width = sourceWidth;
  view.source_height = sourceHeight;
  return kPictureOk;
}

}  // namespace

int DecodeDisplayRaster(const char* path, DisplayRaster& view, int max_side) {
  RasterMemory direct;
  DecodeRequest request;
  // Full size: the raster is the picture at 32 bits, checked before decoding.
  // Reduced: the picture is decoded at its own depth and the raster is small.
  request.minimumBitsPerPixel = max_side > 0 ? 0 : 32;
  request.maxSide = max_side;
  request.zeroAlphaMarksGaps = true;  // alpha 0 is what the raster shows for them
  request.target = [&direct](QSize size, QImage::Format format) {
    return RasterTarget(direct, size, format);
  };

  DecodeInfo info;
  QImage image;
  const int code = ReadPicture(path, image, request, &info);
  if (code != kPictureOk) return code;
  return MakeRaster(image, info, &direct, view, max_side);
}

// ---- The display raster from the conversion's picture ----

struct DisplayFromConversion::Memory {
  RasterMemory direct;
};

DisplayFromConversion::DisplayFromConversion(std::string path, DisplayRaster& view, int max_side)
    : path_(std::move(path)), view_(view), max_side_(max_side), memory_(std::make_unique<Memory>()) {}

DisplayFromConversion::~DisplayFromConversion() {
  if (worker_.joinable()) worker_.join();
}

QImage DisplayFromConversion::Target(QSize size, QImage::Format format) {
  // Only a picture shown at its own size can become the raster as it is.
  if (max_side_ > 0 && std::max(size.width(), size.height()) > max_side_) return {};
  if (!FitsDecodeLimit(size.width(), size.height(), 32)) return {};
  return RasterTarget(memory_->direct, size, format);
}

void DisplayFromConversion::Decoded(const QImage& picture, const DecodeInfo& info) {
  decoded_ = true;
  info_ = info;
  if (max_side_ > 0 && info.canReduce && std::max(picture.width(), picture.height()) > max_side_) {
    // The decoder reduces this kind while decoding, and the screen has
    // always shown its reduction: decode again at the small size, now that
    // the conversion's decoder has given back what it held.
    worker_ = std::thread([this] {
      DecoderMessages said;
      result_ = DecodeDisplayRaster(path_.c_str(), view_, max_side_);
      if (result_ != kPictureOk && !said.empty()) said_ = said.Lines().front();
    });
    return;
  }
  if (picture.constBits() == memory_->direct.memory) return;  // taken over once written
  // Reduced or converted while the conversion writes the same picture.
  reads_picture_ = true;
  worker_ =
      std::thread([this, &picture, info] { result_ = MakeRaster(picture, info, nullptr, view_, max_side_); });
}

void DisplayFromConversion::Written(QImage& picture) {
  if (reads_picture_) {
    worker_.join();
    reads_picture_ = false;
  } else if (!worker_.joinable()) {
    result_ = MakeRaster(picture, info_, &memory_->direct, view_, max_side_);
  }
}

int DisplayFromConversion::Finish() {
  if (worker_.joinable()) worker_.join();
  if (!decoded_) {
    // The conversion could not decode the picture: the display tries on its
    // own, as it always has.
    DecoderMessages said;
    result_ = DecodeDisplayRaster(path_.c_str(), view_, max_side_);
    if (result_ != kPictureOk && !said.empty()) said_ = said.Lines().front();
  }
  return result_;
}

}  // namespace quillform
