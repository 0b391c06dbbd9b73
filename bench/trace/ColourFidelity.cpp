// SPDX-License-Identifier: GPL-3.0-or-later
// How close the traces come to their pictures: for each picture named (and
// two flat-colour logos made here), the PSNR of the screen raster against the
// picture over white in black and white, in 8 colours (both layer orders) and
// in the automatic count, with the SVG's size and the colour trace's time.
//
//   build/release/bench/trace/colour_fidelity [PICTURE]...
//   build/release/bench/trace/colour_fidelity --page PNG   (writes the 600-dpi colour page)

#include "picture/Colours.h"
#include "picture/Decoders.h"
#include "picture/PictureToBitmap.h"
#include "tests/support/ColourPage.h"
#include "tests/support/ScratchDir.h"
#include "trace/ColourTrace.h"
#include "trace/Fidelity.h"
#include "trace/Potrace.h"
#include "trace/TraceRaster.h"
#include "trace/VectorExport.h"
#include "util/Bands.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace quillform {
namespace {

QImage Logo(int kind) {
  QImage image(kind == 0 ? 480 : 600, kind == 0 ? 320 : 400, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  if (kind == 0) {  // three colours on white
    p.setBrush(QColor(220, 40, 50));
    p.drawEllipse(QPointF(160, 160), 120, 120);
    p.setBrush(QColor(20, 60, 160));
    p.drawRoundedRect(QRectF(200, 80, 240, 160), 30, 30);
    p.setBrush(QColor(250, 200, 20));
    QPainterPath star;
    star.moveTo(160, 70);
    star.lineTo(185, 140);
    star.lineTo(255, 140);
    star.lineTo(200, 180);
    star.lineTo(220, 250);
    star.lineTo(160, 210);
    star.lineTo(100, 250);
    star.lineTo(120, 180);
    star.lineTo(65, 140);
    star.lineTo(135, 140);
    star.closeSubpath();
    p.drawPath(star);
  } else {  // five colours on a dark ground, with text
    image.fill(QColor(30, 35, 50));
    p.setBrush(QColor(240, 240, 230));
    p.drawEllipse(QPointF(300, 200), 170, 170);
    p.setBrush(QColor(40, 170, 120));
    p.drawPie(QRectF(130, 30, 340, 340), 0, 120 * 16);
    p.setBrush(QColor(230, 110, 30));
    p.drawPie(QRectF(130, 30, 340, 340), 120 * 16, 120 * 16);
    QFont font("DejaVu Sans", 40, QFont::Bold);
    p.setFont(font);
    p.setPen(QColor(200, 60, 160));
    p.drawText(QRectF(0, 330, 600, 70), Qt::AlignCenter, "QUILL");
  }
  p.end();
  return image;
}

double BlackAndWhitePsnr(const QImage& image, const potrace_param_t& params) {
  BitmapPtr bitmap;
  double level = 0;
  if (RowsToBitmap(image, BitmapSettings{}, bitmap, level, UsableCores()) != 0) return -1;
  const TraceRaster raster = RenderTraceRaster(&params, bitmap.get());
  return TracePsnr(image, raster, UsableCores());
}

struct ColourFigures {
  double psnr = -1;
  int colours = 0;
  int outlines = 0;
  std::uintmax_t svgBytes = 0;
  double seconds = 0;
};

ColourFigures Colour(const QImage& image, const potrace_param_t& params, int colours, LayerOrder order,
                     const std::filesystem::path& folder) {
  ColourFigures f;
  const auto start = std::chrono::steady_clock::now();
  ColourPicture reduced;
  ColourTrace trace;
  if (ReduceColours(image, colours, reduced, UsableCores()) != 0) return f;
  if (TraceColourLayers(std::move(reduced), params, trace, UsableCores(), order) != 0) return f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const TraceRaster raster = RenderColourRaster(trace);
  f.psnr = TracePsnr(image, raster, UsableCores());
  f.colours = trace.Colours();
  f.outlines = trace.Outlines();
  const std::filesystem::path svg = folder / "out.svg";
  if (WriteVectorFile(VectorFormat::Svg, svg, trace)) f.svgBytes = std::filesystem::file_size(svg);
  return f;
}

void Report(const std::string& name, const QImage& image, const potrace_param_t& params,
            const std::filesystem::path& folder) {
  const double bw = BlackAndWhitePsnr(image, params);
  const ColourFigures eight = Colour(image, params, 8, LayerOrder::kLargestFirst, folder);
  const ColourFigures light = Colour(image, params, 8, LayerOrder::kLightestFirst, folder);
  const ColourFigures automatic =
      Colour(image, params, kAutomaticColours, LayerOrder::kLightestFirst, folder);
  std::printf("| %s | %dx%d | %.1f | %.1f | %.1f | %.1f KB | %.2f s | %.1f (%d colours) | %.1f KB |\n",
              name.c_str(), image.width(), image.height(), bw, eight.psnr, light.psnr,
              static_cast<double>(eight.svgBytes) / 1024.0, eight.seconds, automatic.psnr, automatic.colours,
              static_cast<double>(automatic.svgBytes) / 1024.0);
}

}  // namespace
}  // namespace quillform

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);  // fonts for the logos
  using namespace quillform;
  if (argc == 3 && std::string(argv[1]) == "--page") return bench::ColourPage().save(argv[2], "PNG") ? 0 : 1;
  const PotraceParamPtr params = DefaultTraceParams();
  const test::ScratchDir folder(test::ScratchDir::TempNames::kLeftAlone);
  std::printf(
      "| picture | size | black and white | 8 colours, largest first | 8 colours, lightest first | "
      "its SVG | its time | automatic | its SVG |\n| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | "
      "---: |\n");
  Report("flat logo, three colours on white", Logo(0), *params, folder.path());
  Report("logo, five colours on a dark ground", Logo(1), *params, folder.path());
  Report("colour page, 1/4 size", bench::ColourPage(1275, 1650), *params, folder.path());
  for (int i = 1; i < argc; ++i) {
    QImage image;
    if (ReadPicture(argv[i], image, 0) != 0) {
      std::printf("| %s | not decoded | | | | | | | |\n", argv[i]);
      continue;
    }
    Report(std::filesystem::path(argv[i]).filename().string(), image, *params, folder.path());
  }
  return 0;
}
