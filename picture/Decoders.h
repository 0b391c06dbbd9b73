// SPDX-License-Identifier: GPL-3.0-or-later
// The one way into Qt's picture decoders for every decoding path (the PPM
// conversion, the display raster, and any other caller): the decode limit,
// EXIF orientation, the project's ILBM plugin and the mends for what Qt's
// decoders get wrong (damaged files, 16-bit PNG transparency, GIF canvases)
// are set up in one place, so every path sees the same picture.
//
// ReadPicture may be called from several threads at once: it keeps no state
// but the process-wide set-up, which PrepareDecoders makes once.
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>
#include <functional>

#include "util/Fd.h"

namespace quillform {

// Opens the picture file at path as every decoding path opens it: the name
// taken byte for byte, read only, and only a regular file (or a link to
// one), with O_NONBLOCK so that a FIFO is refused instead of waiting for a
// writer. kPictureOk with fd and size set; else kPictureNotFound,
// kPictureNotAFile, kPictureWriteProtected (no permission), kPictureBadName
// or kPictureNoMemory, with fd and size untouched.
[[nodiscard]] int OpenPictureFile(const char* path, UniqueFd& fd, std::int64_t& size);

// Registers the ILBM plugin and raises Qt's process-wide allocation limit
// out of the way of the project's own size check (which counts each picture
// at its real depth). Done once, thread-safe; ReadPicture calls it.
void PrepareDecoders();

struct DecodeRequest {
  // The depth the caller will turn the picture into (0 for none): the size is
  // checked against the decode limit at that depth too.
  int minimumBitsPerPixel = 0;
  // Above 0: when the picture's longer side exceeds it and the decoder can
  // decode at a reduced size itself (JPEG), the picture comes back with its
  // longer side brought down to this, aspect kept. Other decoders give the
  // full size; the caller reduces.
  int maxSide = 0;
  // Memory for a picture the decoder announces as RGB32 or ARGB32, called
  // once the size has been checked: returns an image of that size and format
  // over zero-filled memory (stride 4 x width), or a null image. The decoder
  // then writes straight into it, unless it makes a picture of its own (a
  // turned EXIF picture, another format), which the result then is.
  std::function<QImage(QSize, QImage::Format)> target;
  // False: a picture with pixels the decoder did not deliver comes back with
  // them transparent (alpha 0), as ARGB32 where it would have been RGB32.
  // True: in an RGB32 result such pixels are left as 0x00000000, alpha 0,
  // for a caller that reads alpha as it is; this spares a pass.
  bool zeroAlphaMarksGaps = false;
  // The picture becomes a two-level bitmap: a size the bitmap cannot hold
  // (kMaxBitmapBytes) is refused as too large before anything is decoded.
  bool twoLevelBitmap = false;
};

struct DecodeInfo {
  QSize sourceSize;        // the picture's own size, EXIF orientation applied
  bool reduced = false;    // the decoder already brought it down to maxSide
  bool canReduce = false;  // the decoder would have reduced it, had maxSide asked
};

// Decodes the first picture of the file at path, whose name is taken byte
// for byte. Only a regular file (or a link to one) is read. Pixels that a
// damaged or cut file does not deliver are transparent (see
// zeroAlphaMarksGaps), never whatever memory held.
// Returns kPictureOk with image set, or kPictureNotFound, kPictureNotAFile,
// kPictureWriteProtected (no permission), kPictureBadName, kPictureWrongType,
// kPictureNotSupported, kPictureTooLarge, kPictureNoMemory or kPictureBadData
// with image untouched.
[[nodiscard]] int ReadPicture(const char* path, QImage& image, const DecodeRequest& request,
                              DecodeInfo* info = nullptr);

// The same with only a depth to check at (0 for none).
[[nodiscard]] int ReadPicture(const char* path, QImage& image, int minimumBitsPerPixel);

}  // namespace quillform
