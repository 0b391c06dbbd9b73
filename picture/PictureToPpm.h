// SPDX-License-Identifier: GPL-3.0-or-later
// Converting any picture Qt (or the ILBM plugin) decodes into the raw PPM
// that the bitmap reader reads, normally "t:temp".
#pragma once

#include <QImage>
#include <QSize>

#include "picture/Decoders.h"
#include "picture/PictureResult.h"

namespace quillform {

// Lets a caller use the picture the conversion decodes (the window makes its
// display raster from it, so that a big picture is decoded once).
class DecodedPictureHook {
 public:
  virtual ~DecodedPictureHook() = default;
  // Memory to decode a 32-bit picture into (see DecodeRequest::target), or a
  // null image for the conversion's own.
  virtual QImage Target(QSize size, QImage::Format format) = 0;
  // The picture, decoded, before it is written. It may be read, never
  // changed, on other threads until Written returns.
  virtual void Decoded(const QImage& picture, const DecodeInfo& info) = 0;
  // Once it is written, whatever the outcome; picture may be taken over.
  virtual void Written(QImage& picture) = 0;
};

// Decodes source and writes it to destination as "P6\n<w> <h>\n255\n" and
// the rows, top-down, composited over white. destination may be a "t:" name
// (the private temporary directory, never through a symlink); an empty or
// null destination writes to standard output and leaves it open.
// Returns kPictureOk or a code of PictureResult.h. A file that cannot be
// decoded (missing, unknown, damaged, too large) leaves the destination
// untouched.
// hook, when given, sees the picture once decoded (not for a file that
// cannot be decoded); the bytes written are the same.
[[nodiscard]] int PictureToPpm(const char* source, const char* destination,
                               DecodedPictureHook* hook = nullptr);

}  // namespace quillform
