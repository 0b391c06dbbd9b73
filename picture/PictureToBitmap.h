// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a picture straight into the two-level bitmap potrace traces,
// without the intermediate PPM file: the same stages as the conversion
// (decode, mend, rows over white) with a bitmap as the sink, so the bitmap is
// the one ReadBitmap gives for the PPM the conversion writes.
#pragma once

#include <cstdint>

#include "bitmap/Bitmap.h"
#include "bitmap/Threshold.h"

namespace quillform {

// The bitmap sink: rows of red, green, blue bytes (RowSource::OverWhite)
// thresholded by the colour rule of Threshold.h into a bitmap of the rows'
// width. Rows may arrive in any order, from several sinks on several
// threads, as long as each row comes from one.
class BitmapSink {
 public:
  BitmapSink(double threshold, potrace_bitmap_t& bitmap) noexcept : black_(threshold), map_(bitmap) {}
  // Row y, counted from the top (the bitmap counts from the bottom).
  void PutRow(int y, const std::uint8_t* rgb) noexcept;

 private:
  SumThreshold black_;
  potrace_bitmap_t& map_;
};

// Decodes source as PictureToPpm does (same decoder, composited over white)
// and thresholds it into a new bitmap. Returns kPictureOk with out set, or a
// code of PictureResult.h with out untouched: the decoder's refusals as
// PictureToPpm gives them, kPictureNoMemory for a bitmap that cannot be had.
// threads > 1 thresholds bands of rows on up to that many threads at once
// (util/Bands.h); the bits are the same.
[[nodiscard]] int PictureToBitmap(const char* source, double threshold, BitmapPtr& out, int threads = 1);

}  // namespace quillform
