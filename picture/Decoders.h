// The one way into Qt's picture decoders for both decoding paths: the
// decode limit, EXIF orientation and the project's ILBM plugin are set up in
// one place, so the PPM conversion and the display raster see the same
// picture.
#pragma once

#include <QImage>

namespace quillform {

// Registers the ILBM plugin (once) and sets Qt's allocation limit to the
// decode limit. Called by ReadPicture; harmless to call again.
void PrepareDecoders();

// Decodes the first picture of the file at path (local 8-bit file name),
// EXIF orientation applied. minimumBitsPerPixel is the depth the caller will
// turn the picture into (32 for the display raster, 0 for none): the size is
// checked against the decode limit at that depth too before decoding.
// Returns kPictureOk with image set, or kPictureNotFound, kPictureWrongType,
// kPictureTooLarge or kPictureBadData with image untouched.
[[nodiscard]] int ReadPicture(const char* path, QImage& image, int minimumBitsPerPixel);

}  // namespace quillform
