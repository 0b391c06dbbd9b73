// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/ilbm/IlbmHandler.h"

#include <QIODevice>
#include <QImage>
#include <QSize>
#include <QVariant>
#include <QtGlobal>

#include <string>

#include "picture/DecodeLimit.h"
#include "picture/ilbm/IlbmDecoder.h"

namespace quillform::ilbm {
namespace {

// The header and BMHD sit at the start; a few kilobytes reach them even
// behind a long annotation chunk.
constexpr qint64 kHeaderPeek = qint64{64} * 1024;

// A picture's file can hardly be larger than its pixels: reading stops
// there, so a huge or endless device cannot take all memory.
constexpr qint64 kMaxFileBytes = kMaxDecodeBytes + qint64{1024} * 1024;
constexpr qint64 kReadPiece = 1 << 20;

}  // namespace

bool IlbmHandler::CanRead(QIODevice* device) {
  if (device == nullptr) return false;
  return LooksLikeIlbm(QByteArrayView(device->peek(12)));
}

bool IlbmHandler::canRead() const {
  if (!CanRead(device())) return false;
  setFormat("iff");
  return true;
}

bool IlbmHandler::read(QImage* image) {
  QIODevice* dev = device();
  if (dev == nullptr || image == nullptr) return false;
  // Read what the file holds, never a buffer of the limit's size: read(n)
  // reserves n bytes up front, a gigabyte for every small picture.
  QByteArray data;
  if (dev->isSequential()) {
    while (data.size() <= kMaxFileBytes) {
      const QByteArray piece = dev->read(kReadPiece);
      if (piece.isEmpty()) break;
      data += piece;
    }
  } else {
    const qint64 left = dev->size() - dev->pos();
    if (left > kMaxFileBytes) return false;
    data = dev->read(left);
  }
  if (data.size() > kMaxFileBytes) return false;
  std::string error;
  QImage decoded;
  if (!DecodeIlbm(QByteArrayView(data), decoded, error)) {
    // Said where every decoder's lines go (DecoderMessages catches them for
    // the picture's own message), so the user reads why, not only "damaged".
    qWarning("IFF error: %s", error.c_str());
    return false;
  }
  *image = std::move(decoded);
  return true;
}

QVariant IlbmHandler::option(ImageOption option) const {
  if (option != Size && option != ImageFormat) return {};
  QIODevice* dev = device();
  if (dev == nullptr) return {};
  IlbmInfo info;
  std::string error;
  if (!ReadIlbmInfo(QByteArrayView(dev->peek(kHeaderPeek)), info, error)) return {};
  if (option == Size) return QSize(info.width, info.height);
  return QVariant::fromValue(info.format);
}

bool IlbmHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ImageFormat;
}

QImageIOPlugin::Capabilities IlbmPlugin::capabilities(QIODevice* device, const QByteArray& format) const {
  const QByteArray f = format.toLower();
  if (f == "iff" || f == "ilbm" || f == "lbm" || f == "acbm") return CanRead;
  if (!format.isEmpty()) return {};
  if (device != nullptr && device->isReadable() && IlbmHandler::CanRead(device)) return CanRead;
  return {};
}

QImageIOHandler* IlbmPlugin::create(QIODevice* device, const QByteArray& format) const {
  auto* handler = new IlbmHandler;
  handler->setDevice(device);
  handler->setFormat(format.isEmpty() ? QByteArray("iff") : format);
  return handler;
}

}  // namespace quillform::ilbm
