// SPDX-License-Identifier: GPL-3.0-or-later
// The plain road for the PNG files that can be read a row at a time: each row
// goes from libpng straight into the bitmap, so the picture is never held
// whole, and whoever waits for the bitmap may start on the rows written so
// far. Every other file, and every file this road cannot finish, is left to
// the decoders (Decoders.h), which give the picture or say what is wrong.
#pragma once

#include "bitmap/Bitmap.h"

namespace quillform {

// Told of a bitmap's rows as the streamed decode writes them, on the thread
// that decodes.
class RowWatcher {
 public:
  RowWatcher() = default;
  RowWatcher(const RowWatcher&) = delete;
  RowWatcher& operator=(const RowWatcher&) = delete;
  virtual ~RowWatcher() = default;

  // The bitmap exists, all white, before any row is written into it; on
  // success it is the very record the caller's out receives.
  virtual void Begin(const potrace_bitmap_t& bitmap) = 0;
  // The picture's rows [0, rows), counted from its top (the bitmap's rows
  // h - rows to h - 1), are written and do not change again. Called with
  // growing counts, the last time with the bitmap's height, once the file
  // has been read to its end without a fault.
  virtual void Written(int rows) = 0;
  // The decode stopped after Begin: the bitmap is freed once this returns,
  // so whatever reads it must have stopped by then.
  virtual void Failed() = 0;
};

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
