// SPDX-License-Identifier: GPL-3.0-or-later
// Qt image handler for IFF pictures, so every QImageReader in the program
// (the PPM conversion and the display raster alike) reads them.
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>

namespace quillform::ilbm {

class IlbmHandler : public QImageIOHandler {
 public:
  bool canRead() const override;
  bool read(QImage* image) override;
  QVariant option(ImageOption option) const override;
  bool supportsOption(ImageOption option) const override;

  // True when the device's next bytes start an IFF picture (nothing is read).
  static bool CanRead(QIODevice* device);
};

class IlbmPlugin : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "ilbm.json")

 public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
  QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override;
};

}  // namespace quillform::ilbm
