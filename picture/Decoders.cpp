#include "picture/Decoders.h"

#include <QFile>
#include <QImageReader>
#include <QSize>
#include <QtPlugin>

#include <algorithm>

#include "picture/DecodeLimit.h"
#include "picture/PictureResult.h"

// Kept in the file every decoding path calls, so that the linker keeps the
// static plugin in every program that decodes.
Q_IMPORT_PLUGIN(IlbmPlugin)

namespace quillform {

void PrepareDecoders() {
  // Qt's own default (128 MB) refuses a 600-dpi page as 32-bit pixels.
  QImageReader::setAllocationLimit(static_cast<int>(kMaxDecodeMegabytes));
}

int ReadPicture(const char* path, QImage& image, int minimumBitsPerPixel) {
  PrepareDecoders();
  if (path == nullptr || path[0] == '\0') return kPictureNotFound;
  QImageReader reader(QFile::decodeName(path));
  reader.setAutoTransform(true);

  const QSize size = reader.size();
  const auto fits = [&](int bits) {
    return FitsDecodeLimit(size.width(), size.height(), std::max(bits, minimumBitsPerPixel));
  };
  const QImage::Format format = size.isValid() ? reader.imageFormat() : QImage::Format_Invalid;
  if (size.isValid()) {
    const int bits = format != QImage::Format_Invalid ? QImage::toPixelFormat(format).bitsPerPixel() : 1;
    if (!fits(bits)) return kPictureTooLarge;
  }

  QImage decoded;
  if (!reader.read(&decoded)) {
    switch (reader.error()) {
      case QImageReader::FileNotFoundError:
      case QImageReader::DeviceError: return kPictureNotFound;
      case QImageReader::UnsupportedFormatError: return kPictureWrongType;
      default:
        // Qt refuses a picture over its allocation limit as invalid data;
        // when the depth was not known beforehand, that is the likely cause.
        return size.isValid() && format == QImage::Format_Invalid && !fits(32) ? kPictureTooLarge
                                                                                : kPictureBadData;
    }
  }
  if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0) return kPictureBadData;
  image = std::move(decoded);
  return kPictureOk;
}

}  // namespace quillform
