// SPDX-License-Identifier: GPL-3.0-or-later
// The plain road for the PNG files that can be read a row at a time: each row
// goes from libpng straight into the bitmap, so the picture is never held
// whole, and whoever waits for the bitmap may start on the rows written so
// far. Every other file, and every file this road cannot finish, is left to
// the decoders (Decoders.h), which give the picture or say what is wrong.
#pragma once

#include "bitmap/Bitmap.h"
#include "bitmap/RowWatcher.h"

namespace quillform {

// Reads the PNG file at path into a new bitmap at threshold, bit for bit the
// one PictureToBitmap's decoders give at that threshold, every pixel's bit
// flipped inside the width when invert is set (the bits past it stay 0).
// True with out set. False with out untouched for every file this road does
// not take (not a PNG, a kind of PNG left to the decoders) or cannot finish
// (damaged, a warning from libpng, too large, no memory): the caller decodes
// it the usual way then. The watcher, when given, hears of the rows as they
// are written.
[[nodiscard]] bool StreamPngToBitmap(const char* path, double threshold, bool invert, BitmapPtr& out,
                                     RowWatcher* watcher = nullptr) noexcept;

}  // namespace quillform
