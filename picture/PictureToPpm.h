// Converting any picture Qt (or the ILBM plugin) decodes into the raw PPM
// that the bitmap reader reads, normally "t:temp".
#pragma once

#include "picture/PictureResult.h"

namespace quillform {

// Decodes source and writes it to destination as "P6\n<w> <h>\n255\n" and
// the rows, top-down, composited over white. destination may be a "t:" name
// (the private temporary directory, never through a symlink); an empty or
// null destination writes to standard output and leaves it open.
// Returns kPictureOk or a code of PictureResult.h. A file that cannot be
// decoded (missing, unknown, damaged, too large) leaves the destination
// untouched.
[[nodiscard]] int PictureToPpm(const char* source, const char* destination);

}  // namespace quillform
