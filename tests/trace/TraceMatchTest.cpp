// SPDX-License-Identifier: GPL-3.0-or-later
// The agreement figure between a rendering and its bitmap, on fixtures whose
// figure is known by construction.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstring>

#include "bitmap/Bitmap.h"
#include "trace/TraceMatch.h"

namespace quillform {
namespace {

// An ARGB32 surface of opaque grey pixels, white to start with.
class Rendering {
 public:
  Rendering(int width, int height)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) Set(x, y, 255);
    }
  }
  ~Rendering() { cairo_surface_destroy(surface_); }
  Rendering(const Rendering&) = delete;
  Rendering& operator=(const Rendering&) = delete;

  void Set(int x, int y, std::uint32_t grey) {
    const std::uint32_t word = 0xff000000u | grey << 16 | grey << 8 | grey;
    std::memcpy(Data() + y * Stride() + 4 * x, &word, 4);
  }
  unsigned char* Data() { return cairo_image_surface_get_data(surface_); }
  int Stride() { return cairo_image_surface_get_stride(surface_); }

 private:
  cairo_surface_t* surface_;
};

// Row y of a picture counted from the top, in potrace's bottom-up rows.
void SetTopDown(potrace_bitmap_t& bitmap, int x, int y) {
  SetPixel(bitmap, x, bitmap.h - 1 - y, true);
}

TEST(TraceAgreement, CountsThePixelsThatDisagree) {
  // 70 pixels a row: one whole word and a part word.
  constexpr int kWidth = 70;
  constexpr int kHeight = 3;
  Rendering rendering(kWidth, kHeight);
  BitmapPtr bitmap = NewBitmap(kWidth, kHeight);
  ASSERT_NE(bitmap, nullptr);

  // Agreeing black pixels, in the first word, the last word and the top row.
  for (const auto& [x, y] : {std::pair{0, 0}, {63, 1}, {64, 2}, {69, 0}}) {
    rendering.Set(x, y, 0);
    SetTopDown(*bitmap, x, y);
  }
  // Half grey: 127 is black, 128 is white.
  rendering.Set(10, 1, 127);
  SetTopDown(*bitmap, 10, 1);
  rendering.Set(11, 1, 128);
  // Disagreements: black only in the rendering (2), only in the bitmap (2).
  rendering.Set(5, 2, 0);
  rendering.Set(66, 1, 40);
  SetTopDown(*bitmap, 30, 0);
  SetTopDown(*bitmap, 68, 2);

  const double expected = (kWidth * kHeight - 4.0) / (kWidth * kHeight);
  EXPECT_DOUBLE_EQ(TraceAgreement(rendering.Data(), rendering.Stride(), kWidth, kHeight, *bitmap), expected);
}

TEST(TraceAgreement, ReadsTheBitmapBottomUp) {
  // A black top row drawn as a black top row agrees everywhere; the same
  // picture upside down disagrees in two whole rows.
  constexpr int kWidth = 9;
  constexpr int kHeight = 4;
  Rendering rendering(kWidth, kHeight);
  BitmapPtr same = NewBitmap(kWidth, kHeight);
  BitmapPtr flipped = NewBitmap(kWidth, kHeight);
  for (int x = 0; x < kWidth; ++x) {
    rendering.Set(x, 0, 0);
    SetTopDown(*same, x, 0);
    SetTopDown(*flipped, x, kHeight - 1);
  }
  EXPECT_DOUBLE_EQ(TraceAgreement(rendering.Data(), rendering.Stride(), kWidth, kHeight, *same), 1.0);
  EXPECT_DOUBLE_EQ(TraceAgreement(rendering.Data(), rendering.Stride(), kWidth, kHeight, *flipped), 0.5);
}

TEST(TraceAgreement, RefusesMismatchedSizesAndMissingPixels) {
  Rendering rendering(8, 8);
  BitmapPtr bitmap = NewBitmap(8, 7);
  EXPECT_EQ(TraceAgreement(rendering.Data(), rendering.Stride(), 8, 8, *bitmap), -1.0);
  EXPECT_EQ(TraceAgreement(nullptr, 32, 8, 7, *bitmap), -1.0);
  BitmapPtr empty = NewBitmap(0, 0);
  EXPECT_EQ(TraceAgreement(rendering.Data(), rendering.Stride(), 0, 0, *empty), 1.0);
}

}  // namespace
}  // namespace quillform
