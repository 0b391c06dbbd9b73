// SPDX-License-Identifier: GPL-3.0-or-later
// Decoding a picture straight into the two-level bitmap potrace traces,
// without the intermediate PPM file: the same stages as the conversion
// (decode, mend, rows over white) with a bitmap as the sink, so the bitmap is
// the one ReadBitmap gives for the PPM the conversion writes.
#pragma once

#include <cstdint>

#include <QImage>

#include "bitmap/Bitmap.h"
#include "bitmap/Threshold.h"
#include "picture/Cleanup.h"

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

// How a picture becomes the bitmap: the one record the command line and the
// window fill in. The defaults are the plain road above: threshold 0.5, no
// clean-up, the bitmap of the picture's own size.
struct BitmapSettings {
  double threshold = kDefaultThreshold;  // used when not automatic
  bool automatic = false;                // choose the level from the histogram (Histogram.h)
  int highpassRadius = 0;                // 0: off; else the blur's radius in pixels (Cleanup.h)
  int upscale = 1;                       // 1 to kMaxUpscale: the bitmap is this many times wider and taller

  [[nodiscard]] bool Plain() const noexcept { return !automatic && highpassRadius == 0 && upscale == 1; }
};

// What works for scanned pages with uneven light: high-pass of radius 4,
// upscale by 2, threshold 0.45. After the high-pass the paper is mid-grey
// with its noise around it, and a cut a little below it keeps faint strokes
// whole without the noise; Otsu's level there falls lower and eats the
// strokes' edges (measured in docs/picture.md).
inline constexpr int kScanHighpassRadius = 4;
inline constexpr int kScanUpscale = 2;
inline constexpr double kScanThreshold = 0.45;
[[nodiscard]] constexpr BitmapSettings ScanSettings() noexcept {
  return BitmapSettings{kScanThreshold, false, kScanHighpassRadius, kScanUpscale};
}

// A decoded picture's rows into a new bitmap with the settings: of the
// picture's size times settings.upscale (trace it and draw the outlines
// scaled by 1 / upscale, see DrawTraceScaled, to keep the picture's size).
// level receives the threshold used: settings.threshold, or the automatic
// one (a fixed threshold of that level gives the same bitmap). Plain
// settings give exactly the bits of PictureToBitmap above. kPictureOk, or
// kPictureNoMemory with out untouched.
[[nodiscard]] int RowsToBitmap(const QImage& image, const BitmapSettings& settings, BitmapPtr& out,
                               double& level, int threads = 1);

// Decodes source as the PictureToBitmap above does, then RowsToBitmap. With
// plain settings a PNG that StreamPngToBitmap (PngRows.h) takes goes
// straight from its rows into the bitmap instead: the same bits.
[[nodiscard]] int PictureToBitmap(const char* source, const BitmapSettings& settings, BitmapPtr& out,
                                  double& level, int threads = 1);

// PictureToBitmap by the decoders alone, for a caller that has tried the
// streamed PNG road itself and been given the file back.
[[nodiscard]] int DecodeToBitmap(const char* source, const BitmapSettings& settings, BitmapPtr& out,
                                 double& level, int threads = 1);

}  // namespace quillform
