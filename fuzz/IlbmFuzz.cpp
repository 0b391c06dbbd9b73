// Feeds arbitrary bytes to the IFF/ILBM decoder, through the Qt handler as
// QImageReader uses it (header options first, then the decoding).
#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <cstddef>
#include <cstdint>

#include "picture/ilbm/IlbmHandler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return 0;
  quillform::ilbm::IlbmHandler handler;
  handler.setDevice(&buffer);
  if (!handler.canRead()) return 0;
  (void)handler.option(QImageIOHandler::Size);
  (void)handler.option(QImageIOHandler::ImageFormat);
  QImage image;
  if (handler.read(&image) && !image.isNull()) {
    (void)image.pixel(image.width() - 1, image.height() - 1);
  }
  return 0;
}
