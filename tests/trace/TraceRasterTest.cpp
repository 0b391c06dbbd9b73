// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/DrawCurves.h"
#include "trace/Potrace.h"
#include "trace/SystemCalls.h"
#include "trace/TraceRaster.h"

#include "TraceTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace quillform {
namespace {

using testing::FillPictureRect;

constexpr std::uint32_t kBlack = 0xff000000u;
constexpr std::uint32_t kWhite = 0xffffffffu;

std::uint32_t PixelAt(const TraceRaster& raster, int x, int y) {
  std::uint32_t word = 0;
  std::memcpy(&word, raster.pixels + static_cast<std::ptrdiff_t>(y) * raster.stride + 4 * x, 4);
  return word;
}

class TraceRasterTest : public ::testing::Test {
 protected:
  PotraceParamPtr params_ = DefaultTraceParams();
};

// Whatever the shape of the bitmap, the raster has its size and every pixel is
// opaque: the white background covers all of it.
TEST_F(TraceRasterTest, EveryPixelIsOpaque) {
  const std::pair<int, int> sizes[] = {{300, 100}, {100, 300}};
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(::testing::Message() << w << " x " << h);
    BitmapPtr bitmap = NewBitmap(w, h);
    FillPictureRect(*bitmap, 30, 20, 70, 60);
    TraceRaster raster = RenderTraceRaster(params_.get(), bitmap.get());
    ASSERT_TRUE(raster.HasPixels());
    EXPECT_EQ(raster.width, w);
    EXPECT_EQ(raster.height, h);
    EXPECT_GE(raster.stride, 4 * w);
    int opaque = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) opaque += (PixelAt(raster, x, y) >> 24) == 0xff ? 1 : 0;
    EXPECT_EQ(opaque, w * h);
    EXPECT_EQ(PixelAt(raster, 50, 40), kBlack);
  }
}

TEST_F(TraceRasterTest, BitmapWithoutBlackIsAllWhite) {
  BitmapPtr bitmap = NewBitmap(64, 48);
  TraceRaster raster = RenderTraceRaster(params_.get(), bitmap.get());
  ASSERT_TRUE(raster.HasPixels());
  for (int y = 0; y < raster.height; ++y)
    for (int x = 0; x < raster.width; ++x) ASSERT_EQ(PixelAt(raster, x, y), kWhite) << x << ", " << y;
}

// The bitmap keeps the picture's top rows last; on screen they are the first.
// The bytes of a black pixel lie blue, green, red, alpha on this machine.
TEST_F(TraceRasterTest, TopLeftBlockLandsTopLeft) {
  BitmapPtr bitmap = NewBitmap(80, 60);
  FillPictureRect(*bitmap, 0, 0, 20, 20);
  TraceRaster raster = RenderTraceRaster(params_.get(), bitmap.get());
  ASSERT_TRUE(raster.HasPixels());
  for (int y = 0; y < 18; ++y)
    for (int x = 0; x < 18; ++x) ASSERT_EQ(PixelAt(raster, x, y), kBlack) << x << ", " << y;
  for (int y = 22; y < 60; ++y)
    for (int x = 0; x < 80; ++x) ASSERT_EQ(PixelAt(raster, x, y), kWhite) << x << ", " << y;
  const unsigned char* black = raster.pixels + 5 * raster.stride + 4 * 5;
  if constexpr (std::endian::native == std::endian::little) {
    EXPECT_EQ(black[0], 0);    // blue
    EXPECT_EQ(black[3], 255);  // alpha
  }
}

// A moved raster carries its pixels; the source and a released raster are empty,
// and releasing again is harmless (the sanitizers catch a double release).
TEST_F(TraceRasterTest, OwnershipMovesAndReleasesOnce) {
  BitmapPtr bitmap = NewBitmap(30, 30);
  FillPictureRect(*bitmap, 5, 5, 25, 25);
  TraceRaster first = RenderTraceRaster(params_.get(), bitmap.get());
  unsigned char* pixels = first.pixels;
  TraceRaster second = std::move(first);
  EXPECT_EQ(second.pixels, pixels);
  EXPECT_EQ(first.pixels, nullptr);
  EXPECT_EQ(first.surface, nullptr);
  EXPECT_EQ(first.width, 0);

  TraceRaster third = RenderTraceRaster(params_.get(), bitmap.get());
  third = std::move(second);  // the raster third held is released here
  EXPECT_EQ(third.pixels, pixels);
  ReleaseTraceRaster(third);
  EXPECT_EQ(third.pixels, nullptr);
  EXPECT_EQ(third.context, nullptr);
  EXPECT_EQ(third.stride, 0);
  ReleaseTraceRaster(third);
}

int g_refused_maps = 0;

void* RefuseMap(void*, std::size_t, int, int, int, off_t) {
  ++g_refused_maps;
  errno = ENOMEM;
  return MAP_FAILED;
}

// Pixel for pixel what cairo makes of the same trace on its own surface,
// painted white with a fill and drawn over, for a width that needs no row
// padding and one that does; and the same where the white memory cannot be
// mapped and the raster falls back on cairo's own surface.
TEST_F(TraceRasterTest, SameAsCairosOwnWhitePaint) {
  for (const bool refuse_map : {false, true}) {
    detail::SystemCallsGuard restore;
    g_refused_maps = 0;
    if (refuse_map) detail::Calls().mmap = RefuseMap;
    for (const int w : {120, 121}) {
      SCOPED_TRACE(::testing::Message() << w << (refuse_map ? ", no mapping" : ", mapped"));
      BitmapPtr bitmap = NewBitmap(w, 80);
      FillPictureRect(*bitmap, 0, 0, 20, 20);
      testing::FillPictureDisc(*bitmap, 70, 40, 25, true);
      testing::FillPictureDisc(*bitmap, 70, 40, 12, false);
      const TraceRaster raster = RenderTraceRaster(params_.get(), bitmap.get());
      ASSERT_TRUE(raster.HasPixels());

      CairoSurfacePtr own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, 80));
      CairoContextPtr cr(cairo_create(own.get()));
      cairo_rectangle(cr.get(), 0, 0, w, 80);
      cairo_set_source_rgb(cr.get(), 1, 1, 1);
      cairo_fill(cr.get());
      const PotraceStatePtr trace = TraceBitmap(*params_, *bitmap);
      DrawCurves(cr.get(), trace.get(), 80);
      cairo_surface_flush(own.get());
      ASSERT_EQ(cairo_image_surface_get_stride(own.get()), raster.stride);
      EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(own.get()), raster.pixels,
                            static_cast<std::size_t>(raster.stride) * 80),
                0);
      EXPECT_EQ(PixelAt(raster, w - 1, 79), kWhite);
    }
    EXPECT_EQ(g_refused_maps, refuse_map ? 2 : 0);
  }
}

// Whether the page holding `address` is mapped, asked of the kernel: mincore
// fails with ENOMEM on memory that is not.
bool IsMapped(const void* address) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(address) & ~(page - 1);
  unsigned char resident = 0;
  return ::mincore(reinterpret_cast<void*>(start), page, &resident) == 0;
}

// The pixel memory goes back to the kernel when the raster is released, when
// it is destroyed and when another raster is moved over it: a page's raster
// is 134 MB.
TEST_F(TraceRasterTest, ReleasedPixelMemoryIsUnmapped) {
  BitmapPtr bitmap = NewBitmap(1000, 700);
  FillPictureRect(*bitmap, 100, 100, 600, 500);
  const auto last_row = [](const TraceRaster& r) {
    return r.pixels + static_cast<std::ptrdiff_t>(r.height - 1) * r.stride;
  };

  TraceRaster released = RenderTraceRaster(params_.get(), bitmap.get());
  ASSERT_TRUE(released.HasPixels());
  const unsigned char* first = released.pixels;
  const unsigned char* last = last_row(released);
  ASSERT_TRUE(IsMapped(first) && IsMapped(last));
  ReleaseTraceRaster(released);
  EXPECT_FALSE(IsMapped(first));
  EXPECT_FALSE(IsMapped(last));

  {
    const TraceRaster destroyed = RenderTraceRaster(params_.get(), bitmap.get());
    first = destroyed.pixels;
    ASSERT_TRUE(IsMapped(first));
  }
  EXPECT_FALSE(IsMapped(first));

  TraceRaster kept = RenderTraceRaster(params_.get(), bitmap.get());
  first = kept.pixels;
  kept = RenderTraceRaster(params_.get(), bitmap.get());
  ASSERT_NE(kept.pixels, first);
  EXPECT_FALSE(IsMapped(first));
}

TEST_F(TraceRasterTest, BandsDrawWhatOneContextDraws) {
  constexpr int kW = 203;
  constexpr int kH = 2300;
  BitmapPtr bitmap = NewBitmap(kW, kH);
  // Discs, rings and slanted bars across the rows where bands meet.
  for (int i = 0; i < 23; ++i) {
    const double row = 37.0 + i * 99.7;
    testing::FillPictureDisc(*bitmap, 30 + (i * 37) % 140, row, 18 + i % 9, true);
    testing::FillPictureDisc(*bitmap, 30 + (i * 37) % 140, row, 6 + i % 4, false);
  }
  for (int y = 0; y < kH; ++y) {
    for (int x = (y / 3) % kW, n = 0; n < 9 && x < kW; ++x, ++n) SetPixel(*bitmap, x, y, true);
  }
  const TraceRaster raster = RenderTraceRaster(params_.get(), bitmap.get());
  ASSERT_TRUE(raster.HasPixels());

  CairoSurfacePtr own(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH));
  CairoContextPtr cr(cairo_create(own.get()));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  const PotraceStatePtr trace = TraceBitmap(*params_, *bitmap);
  DrawCurves(cr.get(), trace.get(), kH);
  cairo_surface_flush(own.get());
  ASSERT_EQ(cairo_image_surface_get_stride(own.get()), raster.stride);
  const unsigned char* expected = cairo_image_surface_get_data(own.get());
  int differing = 0;
  int first_row = -1;
  for (std::size_t i = 0; i < static_cast<std::size_t>(raster.stride) * kH; ++i) {
    if (expected[i] != raster.pixels[i]) {
      if (first_row < 0) first_row = static_cast<int>(i / static_cast<std::size_t>(raster.stride));
      ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << "first differing row " << first_row;
}

// The parameters every trace uses are potrace's defaults.
TEST(TraceParams, AreThePotraceDefaults) {
  const PotraceParamPtr params = DefaultTraceParams();
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->turdsize, 2);
  EXPECT_EQ(params->turnpolicy, POTRACE_TURNPOLICY_MINORITY);
  EXPECT_EQ(params->alphamax, 1.0);
  EXPECT_EQ(params->opticurve, 1);
  EXPECT_EQ(params->opttolerance, 0.2);
}

// The raster shows the bitmap it traced: every pixel farther than one pixel
// from a black-white edge of the bitmap has the bitmap's colour on screen. The
// fixture has a 5 x 5 speck, which a larger turd size would drop.
TEST_F(TraceRasterTest, RasterShowsTheBitmapAwayFromEdges) {
  BitmapPtr bitmap = testing::ShapesBitmap();
  FillPictureRect(*bitmap, 40, 70, 45, 75);
  FillPictureRect(*bitmap, 3, 40, 33, 44);
  TraceRaster raster = RenderTraceRaster(params_.get(), bitmap.get());
  ASSERT_TRUE(raster.HasPixels());
  const testing::GreyImage screen = testing::GreyFromSurface(raster.surface.get());
  const auto picture = [&](int x, int row) { return GetPixel(*bitmap, x, bitmap->h - 1 - row); };
  int checked = 0;
  int wrong = 0;
  for (int row = 1; row + 1 < bitmap->h; ++row)
    for (int x = 1; x + 1 < bitmap->w; ++x) {
      const bool black = picture(x, row);
      bool uniform = true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) uniform = uniform && picture(x + dx, row + dy) == black;
      if (!uniform) continue;
      ++checked;
      const int grey = screen.at(x, row);
      if (black ? grey > 16 : grey < 239) {
        if (wrong++ < 5) ADD_FAILURE() << "pixel (" << x << ", " << row << ") is " << grey;
      }
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(checked, bitmap->w * bitmap->h / 2);
}

// No bitmap or no parameters: nothing happens. A bitmap wider than cairo's
// image limit gives a raster without pixels instead of a crash.
TEST_F(TraceRasterTest, MissingInputOrOversizedBitmapGivesNoPixels) {
  BitmapPtr bitmap = NewBitmap(10, 10);
  EXPECT_EQ(RenderTraceRaster(params_.get(), nullptr).surface, nullptr);
  EXPECT_EQ(RenderTraceRaster(nullptr, bitmap.get()).surface, nullptr);

  BitmapPtr wide = NewBitmap(40000, 2);
  ASSERT_NE(wide, nullptr);
  FillPictureRect(*wide, 0, 0, 40000, 2);
  const TraceRaster raster = RenderTraceRaster(params_.get(), wide.get());
  EXPECT_FALSE(raster.HasPixels());
  EXPECT_EQ(raster.width, 40000);
}

}  // namespace
}  // namespace quillform
