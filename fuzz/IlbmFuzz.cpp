// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the IFF/ILBM decoder, through the Qt handler as
// QImageReader uses it (header options first, then the decoding).
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>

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
  const QSize picture = handler.option(QImageIOHandler::Size).toSize();
  (void)handler.option(QImageIOHandler::ImageFormat);
  // Page-sized pictures are legal and merely slow; the fuzzer keeps to small
  // ones, where the parsing faults are.
  if (picture.isValid() && qint64{picture.width()} * picture.height() > (qint64{1} << 22)) return 0;
  QImage image;
  if (handler.read(&image) && !image.isNull()) {
    (void)image.pixel(image.width() - 1, image.height() - 1);
  }
  return 0;
}
