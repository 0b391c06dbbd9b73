// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/Cairo.h"
#include "trace/DrawCurves.h"
#include "trace/Potrace.h"

#include "TraceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace quillform {
namespace {

using testing::PathList;
using testing::Square;

constexpr std::uint32_t kBlack = 0xff000000u;
constexpr std::uint32_t kWhite = 0xffffffffu;
constexpr int kSide = 40;

// A white 40 x 40 image to draw a hand-built path list on.
class Canvas {
 public:
  Canvas()
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide)),
        context_(cairo_create(surface_.get())) {
    cairo_set_source_rgb(context_.get(), 1, 1, 1);
    cairo_paint(context_.get());
  }
  cairo_t* context() const { return context_.get(); }
  std::uint32_t at(int x, int y) const {
    cairo_surface_flush(surface_.get());
    const unsigned char* data = cairo_image_surface_get_data(surface_.get());
    const int stride = cairo_image_surface_get_stride(surface_.get());
    return reinterpret_cast<const std::uint32_t*>(data + y * stride)[x];
  }
  // Every pixel of [x0, x1) x [y0, y1) (raster coordinates) is `colour`.
  ::testing::AssertionResult All(int x0, int y0, int x1, int y1, std::uint32_t colour) const {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (at(x, y) != colour)
          return ::testing::AssertionFailure()
                 << "pixel (" << x << ", " << y << ") is " << std::hex << at(x, y);
    return ::testing::AssertionSuccess();
  }
  // Covered area in pixels, counting antialiased pixels by their coverage.
  double Ink() const {
    double ink = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) ink += (255 - (at(x, y) & 0xff)) / 255.0;
    return ink;
  }
  int BlackCount() const {
    int count = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) count += at(x, y) == kBlack ? 1 : 0;
    return count;
  }

 private:
  CairoSurfacePtr surface_;
  CairoContextPtr context_;
};

TEST(DrawCurvesTest, EmptyOrMissingTraceDrawsNothing) {
  Canvas canvas;
  PathList empty;
  DrawCurves(canvas.context(), empty.state(), kSide);
  DrawCurves(canvas.context(), nullptr, kSide);
  EXPECT_TRUE(canvas.All(0, 0, kSide, kSide, kWhite));
  EXPECT_EQ(cairo_status(canvas.context()), CAIRO_STATUS_SUCCESS);
}

// One outline of corners is a polygon: the square covers exactly its pixels (point
// 0 of each corner, set far off, is not used, and nothing is stroked around it).
TEST(DrawCurvesTest, CornerOutlineFillsExactlyItsPolygon) {
  Canvas canvas;
  PathList list;
  list.Polygon('+', Square(10, 10, 30, 20));
  DrawCurves(canvas.context(), list.state(), kSide);
  // Potrace y 10..20 is raster rows 20..30.
  EXPECT_TRUE(canvas.All(10, 20, 30, 30, kBlack));
  EXPECT_EQ(canvas.BlackCount(), 20 * 10);
  EXPECT_TRUE(canvas.All(9, 19, 31, 20, kWhite));
  EXPECT_TRUE(canvas.All(9, 30, 31, 31, kWhite));
}

TEST(DrawCurvesTest, CurveSegmentsDrawCurves) {
  Canvas canvas;
  PathList list;
  // Off the middle row, so a start point left unmirrored would show.
  list.Circle('+', {20, 23}, 15);
  DrawCurves(canvas.context(), list.state(), kSide);
  // Raster centre (20, 17).
  EXPECT_EQ(canvas.at(20, 17), kBlack);
  EXPECT_EQ(canvas.at(20, 3), kBlack);   // just inside the top of the circle
  EXPECT_EQ(canvas.at(33, 17), kBlack);  // just inside its right-hand side
  EXPECT_EQ(canvas.at(6, 3), kWhite);    // inside the bounding square, outside the circle
  EXPECT_EQ(canvas.at(33, 30), kWhite);
  EXPECT_NEAR(canvas.Ink(), 3.14159 * 15 * 15, 7);  // within 1 %
}

// '+', '-', '-', '+': the outline and its two holes are one fill under the winding
// rule (the holes stay white), the second outline another; the last shape is
// filled although no outline follows it.
TEST(DrawCurvesTest, HolesFollowingTheirOutlineStayOpen) {
  Canvas canvas;
  PathList list;
  list.Polygon('+', Square(2, 2, 26, 26))
      .Polygon('-', Square(6, 6, 12, 12, /*clockwise=*/true))
      .Circle('-', {19, 19}, 4, /*reversed=*/true)
      .Polygon('+', Square(30, 30, 38, 38));
  DrawCurves(canvas.context(), list.state(), kSide);
  // Raster rows are 40 - y.
  EXPECT_TRUE(canvas.All(2, 14, 26, 16, kBlack));  // the outline between the holes
  EXPECT_TRUE(canvas.All(6, 28, 12, 34, kWhite));  // first hole
  EXPECT_EQ(canvas.at(19, 21), kWhite);            // second hole's centre
  EXPECT_TRUE(canvas.All(30, 2, 38, 10, kBlack));  // second outline
}

// A path without segments is skipped without ending the shape early or late.
TEST(DrawCurvesTest, PathWithoutSegmentsIsSkipped) {
  Canvas canvas;
  PathList list;
  list.Empty('+')
      .Polygon('+', Square(2, 2, 26, 26))
      .Empty('-')
      .Polygon('-', Square(6, 6, 12, 12, true))
      .Empty('+');
  DrawCurves(canvas.context(), list.state(), kSide);
  EXPECT_TRUE(canvas.All(2, 14, 26, 20, kBlack));
  EXPECT_TRUE(canvas.All(6, 28, 12, 34, kWhite));
  EXPECT_EQ(canvas.BlackCount(), 24 * 24 - 6 * 6);
}

// Each point (x, y) lands at (x, H - y): the bitmap's bottom edge is the target's
// bottom edge, its top edge the target's top edge, x unchanged.
TEST(DrawCurvesTest, MirrorsYAboutTheHeight) {
  struct Row {
    const char* name;
    double y0, y1;   // potrace
    int row0, row1;  // raster
  };
  const Row rows[] = {{"bottom edge", 0, 4, 36, 40}, {"top edge", 36, 40, 0, 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas;
    PathList list;
    list.Polygon('+', Square(10, row.y0, 14, row.y1));
    DrawCurves(canvas.context(), list.state(), kSide);
    EXPECT_TRUE(canvas.All(10, row.row0, 14, row.row1, kBlack));
    EXPECT_EQ(canvas.BlackCount(), 16);
  }
}

// The fill is black whatever source the caller left, and the caller's state and
// an empty path are what remain afterwards.
TEST(DrawCurvesTest, FillsBlackAndRestoresTheGraphicsState) {
  Canvas canvas;
  cairo_t* cr = canvas.context();
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_set_line_width(cr, 7);
  PathList list;
  list.Polygon('+', Square(10, 10, 20, 20));
  DrawCurves(cr, list.state(), kSide);
  EXPECT_EQ(canvas.at(15, 25), kBlack);
  double r = 0, g = 0, b = 0, a = 0;
  ASSERT_EQ(cairo_pattern_get_rgba(cairo_get_source(cr), &r, &g, &b, &a), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(r, 1.0);
  EXPECT_EQ(g, 0.0);
  EXPECT_EQ(cairo_get_line_width(cr), 7.0);
  EXPECT_FALSE(cairo_has_current_point(cr));
}

// Only a trace that potrace finished is drawn: a partial one leaves the target
// as it was, so the screen stays white and an export can fail.
TEST(DrawCurvesTest, DrawTraceSkipsIncompleteTraces) {
  PathList list;
  list.Polygon('+', Square(10, 10, 20, 20));
  {
    Canvas canvas;
    EXPECT_TRUE(DrawTrace(canvas.context(), list.state(), kSide));
    EXPECT_EQ(canvas.BlackCount(), 100);
  }
  list.set_status(POTRACE_STATUS_INCOMPLETE);
  Canvas canvas;
  EXPECT_FALSE(DrawTrace(canvas.context(), list.state(), kSide));
  EXPECT_FALSE(DrawTrace(canvas.context(), nullptr, kSide));
  EXPECT_TRUE(canvas.All(0, 0, kSide, kSide, kWhite));
}

// What each outline with its holes filled on its own paints, for comparison
// with the one fill of the whole trace.
void FillEachOutline(cairo_t* cr, const potrace_state_t& trace, int height) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const potrace_path_t* path = trace.plist; path != nullptr; path = path->next) {
    const potrace_curve_t& curve = path->curve;
    const int n = curve.n;
    cairo_move_to(cr, curve.c[n - 1][2].x, height - curve.c[n - 1][2].y);
    for (int i = 0; i < n; ++i) {
      const potrace_dpoint_t* c = curve.c[i];
      if (curve.tag[i] == POTRACE_CURVETO) {
        cairo_curve_to(cr, c[0].x, height - c[0].y, c[1].x, height - c[1].y, c[2].x, height - c[2].y);
      } else {
        cairo_line_to(cr, c[1].x, height - c[1].y);
        cairo_line_to(cr, c[2].x, height - c[2].y);
      }
    }
    if (path->next == nullptr || path->next->sign == '+') cairo_fill(cr);
  }
}

std::vector<std::uint32_t> Render(const potrace_bitmap_t& bitmap, const potrace_state_t& trace,
                                  bool one_fill) {
  const CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.w, bitmap.h));
  const CairoContextPtr cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  if (one_fill)
    DrawCurves(cr.get(), &trace, bitmap.h);
  else
    FillEachOutline(cr.get(), trace, bitmap.h);
  cairo_surface_flush(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  std::vector<std::uint32_t> words;
  words.reserve(static_cast<std::size_t>(bitmap.w) * static_cast<std::size_t>(bitmap.h));
  for (int y = 0; y < bitmap.h; ++y)
    for (int x = 0; x < bitmap.w; ++x)
      words.push_back(
          reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x]);
  return words;
}

// The whole trace as one fill paints what a fill per outline (with its holes)
// painted: outlines never overlap, and holes run the other way round. Only
// the antialiasing of some edge pixels may round differently.
TEST(DrawCurvesTest, OneFillPaintsWhatAFillPerOutlineDid) {
  struct Page {
    const char* name;
    BitmapPtr bitmap;
  };
  std::vector<Page> pages;
  pages.push_back({"shapes", testing::ShapesBitmap()});
  pages.push_back({"6-point page", testing::TextPage(50.0, 70.0, 300.0)});
  const PotraceParamPtr params = DefaultTraceParams();
  for (const Page& page : pages) {
    SCOPED_TRACE(page.name);
    const PotraceStatePtr trace = TraceBitmap(*params, *page.bitmap);
    ASSERT_TRUE(IsCompleteTrace(trace.get()));
    const std::vector<std::uint32_t> one = Render(*page.bitmap, *trace, true);
    const std::vector<std::uint32_t> each = Render(*page.bitmap, *trace, false);
    // Measured: on the 6-point page 0.26 % of the pixels, all on antialiased
    // edges, by at most 3 grey levels (cairo's rounding of the coverage of a
    // long span differs); none elsewhere.
    std::size_t differ = 0;
    for (std::size_t i = 0; i < one.size(); ++i) {
      const int a = static_cast<int>(one[i] & 0xffU);
      const int b = static_cast<int>(each[i] & 0xffU);
      if (a == b) continue;
      ++differ;
      ASSERT_LE(std::abs(a - b), 3) << "pixel " << i % page.bitmap->w << ", " << i / page.bitmap->w << ": "
                                    << a << " against " << b;
    }
    EXPECT_LT(static_cast<double>(differ), 0.005 * static_cast<double>(one.size()));
  }
}

}  // namespace
}  // namespace quillform
