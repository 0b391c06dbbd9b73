// SPDX-License-Identifier: GPL-3.0-or-later
// Colour tracing: the reduction to flat colours, the stacked layers, and the
// exported files as real renderers draw them.
#include "TraceTestSupport.h"
#include "bitmap/Bitmap.h"
#include "picture/Colours.h"
#include "support/ColourPage.h"
#include "trace/Cairo.h"
#include "trace/ColourTrace.h"
#include "trace/DrawCurves.h"
#include "trace/Fidelity.h"
#include "trace/Potrace.h"
#include "trace/TraceRaster.h"
#include "trace/VectorExport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quillform {
namespace {

namespace fs = std::filesystem;
using testing::RunCommand;
using testing::ScratchFolder;
using testing::ShellQuote;
using testing::ToolAvailable;

const potrace_param_t& Params() {
  static const PotraceParamPtr params = DefaultTraceParams();
  return *params;
}

struct Region {
  QRect rect;
  QColor colour;
};

// White (or `ground`), with hard-edged rectangles drawn in order.
QImage Flat(int w, int h, const std::vector<Region>& regions, QColor ground = Qt::white) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(ground);
  QPainter p(&image);
  for (const Region& r : regions) p.fillRect(r.rect, r.colour);
  return image;
}

ColourTrace Trace(const QImage& image, int colours, LayerOrder order = LayerOrder::kLightestFirst) {
  ColourPicture reduced;
  EXPECT_EQ(ReduceColours(image, colours, reduced), 0);
  ColourTrace trace;
  EXPECT_EQ(TraceColourLayers(std::move(reduced), Params(), trace, 4, order), 0);
  return trace;
}

bool Near(QRgb a, QColor b, int tolerance) {
  return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance &&
         std::abs(qBlue(a) - b.blue()) <= tolerance;
}

TEST(ReduceColours, FlatRegionsKeepTheirExactColoursAndPlaces) {
  const QColor red(200, 30, 40), blue(30, 80, 180), green(40, 150, 70);
  const QImage image =
      Flat(90, 60, {{{5, 5, 30, 30}, red}, {{40, 10, 40, 20}, blue}, {{20, 40, 60, 15}, green}});
  for (const int colours : {4, 8, kAutomaticColours}) {
    SCOPED_TRACE(colours);
    ColourPicture reduced;
    ASSERT_EQ(ReduceColours(image, colours, reduced, 2), 0);
    ASSERT_EQ(reduced.palette.size(), 4U);  // no more colours than the picture has
    ASSERT_GE(reduced.background, 0);
    EXPECT_EQ(reduced.palette[static_cast<std::size_t>(reduced.background)], (Rgb{255, 255, 255}));
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const Rgb c = reduced.palette[reduced.At(x, y)];
        const QRgb want = image.pixel(x, y);
        ASSERT_EQ(c, (Rgb{static_cast<std::uint8_t>(qRed(want)), static_cast<std::uint8_t>(qGreen(want)),
                          static_cast<std::uint8_t>(qBlue(want))}))
            << x << "," << y;
      }
    }
  }
}

TEST(ReduceColours, GreyPicturesGiveGreyLevels) {
  QImage image(64, 64, QImage::Format_Grayscale8);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) image.scanLine(y)[x] = static_cast<uchar>((x * 4 + y) % 256);
  }
  ColourPicture reduced;
  ASSERT_EQ(ReduceColours(image, 6, reduced), 0);
  ASSERT_GE(reduced.palette.size(), 2U);
  for (const Rgb& c : reduced.palette) {
    EXPECT_EQ(c.r, c.g);
    EXPECT_EQ(c.g, c.b);
  }
}

TEST(ReduceColours, TransparencyIsThePageAndNoColour) {
  QImage image(40, 40, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter(&image).fillRect(10, 10, 20, 20, QColor(200, 30, 40));
  ColourPicture reduced;
  ASSERT_EQ(ReduceColours(image, 4, reduced), 0);
  EXPECT_EQ(reduced.background, -1);  // most of the border is transparent
  EXPECT_EQ(reduced.At(0, 0), kTransparentIndex);
  EXPECT_EQ(reduced.At(39, 20), kTransparentIndex);
  ASSERT_NE(reduced.At(20, 20), kTransparentIndex);
  EXPECT_EQ(reduced.palette[reduced.At(20, 20)], (Rgb{200, 30, 40}));

  const ColourTrace trace = Trace(image, 4);
  EXPECT_TRUE(trace.pageTransparent);
  ASSERT_EQ(trace.layers.size(), 1U);
  // Transparent pixels inside an opaque border are the page too.
  QImage framed =
      Flat(40, 40, {{{10, 10, 20, 20}, QColor(30, 80, 180)}}).convertToFormat(QImage::Format_ARGB32);
  for (int y = 15; y < 25; ++y) {
    for (int x = 15; x < 25; ++x) framed.setPixel(x, y, 0);
  }
  ColourPicture holed;
  ASSERT_EQ(ReduceColours(framed, 4, holed), 0);
  EXPECT_EQ(holed.At(20, 20), kTransparentIndex);
  const TraceRaster raster = RenderColourRaster(Trace(framed, 4));
  ASSERT_TRUE(raster.HasPixels());
  const auto pixel = [&](int x, int y) {
    return reinterpret_cast<const QRgb*>(raster.pixels + static_cast<std::ptrdiff_t>(y) * raster.stride)[x];
  };
  EXPECT_TRUE(Near(pixel(20, 20), Qt::white, 0));            // the hole shows the page
  EXPECT_TRUE(Near(pixel(12, 12), QColor(30, 80, 180), 0));  // the frame its colour
}

TEST(ReduceColours, AutomaticCountStopsWhereColoursStopPaying) {
  // Exactly as many colours as the picture has, antialiased edges and all.
  QImage logo(200, 120, QImage::Format_RGB32);
  logo.fill(Qt::white);
  {
    QPainter p(&logo);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 40, 50));
    p.drawEllipse(QPointF(60, 60), 45, 45);
    p.setBrush(QColor(20, 60, 160));
    p.drawEllipse(QPointF(140, 60), 40, 30);
    p.setBrush(QColor(250, 200, 20));
    p.drawRect(QRectF(80, 90, 40, 20));
  }
  const ColourTrace trace = Trace(logo, kAutomaticColours);
  ASSERT_EQ(trace.Colours(), 4);
  // The flat colours exactly, not averages pulled towards their soft edges.
  EXPECT_EQ(trace.page, (Rgb{255, 255, 255}));
  for (const ColourLayer& layer : trace.layers) {
    const QColor c(layer.r, layer.g, layer.b);
    EXPECT_TRUE(c == QColor(220, 40, 50) || c == QColor(20, 60, 160) || c == QColor(250, 200, 20))
        << c.name().toStdString();
  }
  EXPECT_EQ(Trace(Flat(50, 50, {{{10, 10, 20, 20}, Qt::black}}), kAutomaticColours).Colours(), 2);
}

// Antialiased text makes a blend of its colour and the page along every
// edge, on a page of small text more pixels of it than of some colours of
// their own: the colour page at a quarter of its size, in its own eight
// colours, keeps every one of them.
TEST(ReduceColours, EdgeBlendsDoNotTakeTheEntryOfAColourOfItsOwn) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int argc = 1;
  char name[] = "trace_tests";
  char* argv[] = {name, nullptr};
  const QGuiApplication app(argc, argv);  // fonts for the page's text
  ColourPicture reduced;
  ASSERT_EQ(ReduceColours(bench::ColourPage(1275, 1650), 8, reduced, 4), 0);
  for (const Rgb& c : {Rgb{255, 255, 255}, Rgb{200, 30, 40}, Rgb{30, 80, 180}, Rgb{40, 150, 70},
                       Rgb{240, 190, 30}, Rgb{120, 50, 140}, Rgb{30, 30, 30}, Rgb{250, 130, 40}}) {
    EXPECT_NE(std::find(reduced.palette.begin(), reduced.palette.end(), c), reduced.palette.end())
        << int{c.r} << " " << int{c.g} << " " << int{c.b};
  }
}

// Each layer covers its colour and every colour stacked above it; which is at
// the bottom follows the order asked for.
TEST(ColourLayers, StackedInOrderEachCoveringTheOnesAbove) {
  const QColor yellow(250, 220, 60), navy(20, 30, 90);
  // A small light square inside a large dark one, and a light one on its own.
  const QImage image =
      Flat(120, 80, {{{10, 10, 60, 60}, navy}, {{30, 30, 20, 20}, yellow}, {{85, 20, 25, 25}, yellow}});
  struct Case {
    LayerOrder order;
    QColor bottom, top;
  };
  for (const Case& c :
       {Case{LayerOrder::kLightestFirst, yellow, navy}, Case{LayerOrder::kLargestFirst, navy, yellow}}) {
    const ColourTrace trace = Trace(image, 3, c.order);
    ASSERT_EQ(trace.layers.size(), 2U);
    EXPECT_FALSE(trace.pageTransparent);
    EXPECT_EQ(trace.page, (Rgb{255, 255, 255}));
    const ColourLayer& bottom = trace.layers[0];
    EXPECT_EQ(QColor(bottom.r, bottom.g, bottom.b), c.bottom);
    EXPECT_EQ(QColor(trace.layers[1].r, trace.layers[1].g, trace.layers[1].b), c.top);

    // The bottom layer alone, on white: it fills the top colour's pixels too.
    const CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 120, 80));
    const CairoContextPtr cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    ASSERT_TRUE(DrawTrace(cr.get(), bottom.trace->state(), 80,
                          FillColour{bottom.r / 255.0, bottom.g / 255.0, bottom.b / 255.0}));
    cairo_surface_flush(surface.get());
    const QImage drawn(cairo_image_surface_get_data(surface.get()), 120, 80,
                       cairo_image_surface_get_stride(surface.get()), QImage::Format_RGB32);
    for (const QPoint p : {QPoint(40, 40), QPoint(15, 15), QPoint(97, 32)}) {
      EXPECT_TRUE(Near(drawn.pixel(p), c.bottom, 0)) << p.x() << "," << p.y();
    }
    EXPECT_TRUE(Near(drawn.pixel(78, 75), Qt::white, 0));
  }
}

// A file rasterised by a renderer nobody here wrote, in colour, at `zoom`
// pixels a point; null when it failed.
std::optional<QImage> Rasterise(VectorFormat format, const fs::path& file, int zoom, std::string& log) {
  const fs::path png = file.string() + ".png";
  const std::string dpi = std::to_string(72 * zoom);
  std::string command;
  switch (format) {
    case VectorFormat::Pdf:
      command =
          "pdftocairo -png -r " + dpi + " -singlefile " + ShellQuote(file) + " " + ShellQuote(file.string());
      break;
    case VectorFormat::Svg:
      command = "rsvg-convert -d " + dpi + " -p " + dpi + " -b white -f png -o " + ShellQuote(png) + " " +
                ShellQuote(file);
      break;
    case VectorFormat::Eps:
      command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r" + dpi +
                " -dEPSCrop -dGraphicsAlphaBits=4 -sOutputFile=" + ShellQuote(png) + " " + ShellQuote(file);
      break;
  }
  if (RunCommand(command, &log) != 0) return std::nullopt;
  QImage image(QString::fromStdString(png.string()));
  if (image.isNull()) return std::nullopt;
  return image.convertToFormat(QImage::Format_RGB32);
}

class ColourExportTest : public ::testing::TestWithParam<VectorFormat> {
 protected:
  void SetUp() override {
    const char* tool = GetParam() == VectorFormat::Pdf   ? "pdftocairo"
                       : GetParam() == VectorFormat::Svg ? "rsvg-convert"
                                                         : "gs";
    if (!ToolAvailable(tool))
      GTEST_SKIP() << tool << " is not installed (poppler-utils, librsvg2-bin, ghostscript)";
  }
  std::optional<QImage> Export(const ColourTrace& trace, int zoom) {
    const fs::path file = folder_.path() / ("out." + std::string(FileSuffix(GetParam())));
    const ExportResult result = WriteVectorFile(GetParam(), file, trace);
    EXPECT_TRUE(result) << result.message;
    std::string log;
    std::optional<QImage> image = Rasterise(GetParam(), file, zoom, log);
    EXPECT_TRUE(image) << log;
    return image;
  }
  ScratchFolder folder_;
};

// Every region comes back in its colour and its shape, on a page of the
// picture's size (the page's own colour included).
TEST_P(ColourExportTest, RegionsComeBackInTheirColoursAndShapes) {
  const QColor ground(235, 225, 200);
  const std::vector<Region> regions = {{{6, 6, 34, 30}, QColor(200, 30, 40)},
                                       {{46, 12, 40, 20}, QColor(30, 80, 180)},
                                       {{20, 44, 60, 14}, QColor(40, 150, 70)},
                                       {{30, 16, 12, 12}, QColor(20, 20, 20)}};
  const QImage image = Flat(96, 64, regions, ground);
  const ColourTrace trace = Trace(image, 5);
  ASSERT_EQ(trace.Colours(), 5);
  const std::optional<QImage> drawn = Export(trace, 1);
  ASSERT_TRUE(drawn);
  ASSERT_EQ(drawn->size(), image.size());
  // Pixels more than one pixel away from any edge of the picture's regions
  // are the picture's colour; a shape drawn wrong or missing shows there.
  int compared = 0;
  for (int y = 1; y + 1 < image.height(); ++y) {
    for (int x = 1; x + 1 < image.width(); ++x) {
      const QRgb want = image.pixel(x, y);
      bool inside = true;
      for (int dy = -1; dy <= 1 && inside; ++dy)
        for (int dx = -1; dx <= 1 && inside; ++dx) inside = image.pixel(x + dx, y + dy) == want;
      if (!inside) continue;
      ++compared;
      ASSERT_TRUE(Near(drawn->pixel(x, y), QColor(want), 3))
          << x << "," << y << ": " << std::hex << drawn->pixel(x, y) << " for " << want;
    }
  }
  EXPECT_GT(compared, 4000);
}

// Two regions that touch along curves and slants: at 4x zoom no pixel where
// they meet is lighter than both, as the page would show through a gap.
TEST_P(ColourExportTest, NoPageShowsBetweenTouchingLayersAtFourTimes) {
  QImage image(100, 80, QImage::Format_RGB32);
  image.fill(Qt::white);
  const QColor red(210, 40, 40), blue(30, 60, 170), orange(240, 150, 30);
  {
    QPainter p(&image);  // hard edges: the regions share their boundary pixels
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawRect(10, 10, 80, 60);
    p.setBrush(red);
    p.drawEllipse(QPoint(40, 40), 24, 24);
    p.setBrush(orange);
    p.drawPolygon(QPolygon({QPoint(60, 12), QPoint(88, 30), QPoint(70, 68)}));
  }
  const ColourTrace trace = Trace(image, 4);
  ASSERT_EQ(trace.layers.size(), 3U);
  const std::optional<QImage> drawn = Export(trace, 4);
  ASSERT_TRUE(drawn);
  ASSERT_EQ(drawn->size(), image.size() * 4);
  // Inside the blue rectangle, two pixels (half a point) clear of its edge,
  // every pixel is at most as light as the lightest of the three colours.
  const int limit = std::max({qGray(red.rgb()), qGray(blue.rgb()), qGray(orange.rgb())}) + 4;
  for (int y = 4 * 10 + 2; y < 4 * 70 - 2; ++y) {
    for (int x = 4 * 10 + 2; x < 4 * 90 - 2; ++x) {
      ASSERT_LE(qGray(drawn->pixel(x, y)), limit) << "the page shows at " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, ColourExportTest,
                         ::testing::Values(VectorFormat::Pdf, VectorFormat::Svg, VectorFormat::Eps),
                         [](const ::testing::TestParamInfo<VectorFormat>& format) {
                           return std::string(FileSuffix(format.param));
                         });

TEST(ColourExport, TransparentPageIsLeftBlankInTheFile) {
  QImage image(40, 30, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter(&image).fillRect(10, 10, 20, 10, QColor(30, 80, 180));
  const ColourTrace trace = Trace(image, 4);
  ScratchFolder folder;
  const fs::path svg = folder.path() / "out.svg";
  ASSERT_TRUE(WriteVectorFile(VectorFormat::Svg, svg, trace));
  if (!ToolAvailable("rsvg-convert")) GTEST_SKIP() << "rsvg-convert is not installed";
  const fs::path png = folder.path() / "out.png";
  ASSERT_EQ(RunCommand("rsvg-convert -d 72 -p 72 -o " + ShellQuote(png) + " " + ShellQuote(svg)), 0);
  const QImage drawn = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(drawn.size(), image.size());
  EXPECT_EQ(qAlpha(drawn.pixel(2, 2)), 0);
  EXPECT_EQ(qAlpha(drawn.pixel(37, 27)), 0);
  EXPECT_TRUE(Near(drawn.pixel(20, 15), QColor(30, 80, 180), 2));
}

// ARGB32 image of `trace` drawn by one context over the whole surface, on white.
QImage DrawnWhole(int w, int h, const std::function<void(cairo_t*)>& draw) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  const CairoSurfacePtr surface(cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32, w, h,
                                                                    static_cast<int>(image.bytesPerLine())));
  const CairoContextPtr cr(cairo_create(surface.get()));
  draw(cr.get());
  cairo_surface_flush(surface.get());
  return image;
}

// The outlines a layer keeps draw exactly what potrace's own result draws.
TEST(ColourLayers, KeptOutlinesDrawAsPotracesResult) {
  QImage image(120, 90, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(40, 45), 30, 30);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(40, 45), 12, 8);
    p.setBrush(Qt::black);
    p.drawRect(80, 10, 30, 70);
  }
  const BitmapPtr bitmap = NewBitmap(120, 90);
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) SetPixel(*bitmap, x, 89 - y, qGray(image.pixel(x, y)) < 128);
  const PotraceStatePtr trace = TraceBitmap(Params(), *bitmap);
  ASSERT_TRUE(IsCompleteTrace(trace.get()));
  const LayerOutlines kept(*trace);
  const FillColour colour{0.2, 0.4, 0.6};
  EXPECT_EQ(DrawnWhole(120, 90, [&](cairo_t* cr) { ASSERT_TRUE(DrawTrace(cr, trace.get(), 90, colour)); }),
            DrawnWhole(120, 90, [&](cairo_t* cr) { ASSERT_TRUE(DrawTrace(cr, kept.state(), 90, colour)); }));
}

// A tall colour raster is drawn in bands on several threads: pixel for pixel
// what one context over the whole raster draws.
TEST(ColourLayers, BandedRasterIsTheWholeDrawing) {
  QImage image(160, 2300, QImage::Format_RGB32);
  image.fill(QColor(240, 230, 210));
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 23; ++i) {
      p.setBrush(i % 2 == 0 ? QColor(200, 30, 40) : QColor(30, 80, 180));
      p.drawEllipse(QPointF(80, 100.0 * i + 12), 60, 70);  // across every band's seam
    }
  }
  const ColourTrace trace = Trace(image, 4);
  const TraceRaster raster = RenderColourRaster(trace);
  ASSERT_TRUE(raster.HasPixels());
  const QImage banded(raster.pixels, raster.width, raster.height, raster.stride,
                      QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(banded, DrawnWhole(160, 2300, [&](cairo_t* cr) { ASSERT_TRUE(DrawColourTrace(cr, trace)); }));
}

TEST(TracePsnr, AgainstHandWorkedFigures) {
  TraceRaster white = RenderColourRaster(ColourTrace{10, 10, true, {}, {}});
  ASSERT_TRUE(white.HasPixels());
  QImage picture(10, 10, QImage::Format_RGB32);
  picture.fill(Qt::white);
  EXPECT_EQ(TracePsnr(picture, white), std::numeric_limits<double>::infinity());
  // One black pixel of 100: mean square error 255^2 / 100, so 20 dB.
  picture.setPixel(3, 4, qRgb(0, 0, 0));
  EXPECT_NEAR(TracePsnr(picture, white), 20.0, 1e-9);
  // Over white: a transparent picture is white.
  QImage clear(10, 10, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  EXPECT_EQ(TracePsnr(clear, white), std::numeric_limits<double>::infinity());
  EXPECT_LT(TracePsnr(QImage(12, 10, QImage::Format_RGB32), white), 0.0);
}

}  // namespace
}  // namespace quillform
