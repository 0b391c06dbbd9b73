// SPDX-License-Identifier: GPL-3.0-or-later
// The bitmap settings on a 600-dpi letter page of text (5100 x 6600, grey,
// made once in memory): the plain rows-to-bitmap road, the
// automatic threshold, the high-pass of radius 4 and the upscale by 2, each
// on every usable core, beside potrace's trace of the page's bitmap. The
// ratios printed at the end are what the clean-up is held to: the automatic
// threshold's extra time and the high-pass's extra time as multiples of the
// trace, and the upscaled road (bitmap and trace) against four times the
// plain one.
//   cleanup_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "bitmap/Bitmap.h"
#include "picture/PictureResult.h"
#include "picture/PictureToBitmap.h"
#include "support/BenchSupport.h"  // TimesReporter
#include "trace/Potrace.h"
#include "util/Bands.h"

namespace quillform {
namespace {

// 12-point serif text at 600 dpi, one-inch margins, set by cairo's toy text
// API with its anti-aliasing, as grey on white: a scanned text page.
const QImage& ThePage() {
  static const QImage page = [] {
    constexpr int kWidth = 5100;
    constexpr int kHeight = 6600;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, kHeight);
    cairo_t* cr = cairo_create(mask);
    cairo_select_font_face(cr, "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 100);
    const char* line = "The quick brown fox jumps over the lazy dog, again and again, 0123456789.";
    for (double baseline = 700; baseline < kHeight - 600; baseline += 140) {
      cairo_move_to(cr, 600, baseline);
      cairo_show_text(cr, line);
    }
    cairo_destroy(cr);
    cairo_surface_flush(mask);
    QImage image(kWidth, kHeight, QImage::Format_Grayscale8);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < kHeight; ++y) {
      uchar* out = image.scanLine(y);
      for (int x = 0; x < kWidth; ++x)
        out[x] = static_cast<uchar>(255 - data[static_cast<std::ptrdiff_t>(y) * stride + x]);
    }
    cairo_surface_destroy(mask);
    return image;
  }();
  return page;
}

// The same page as RGB32, the form Qt gives a colour PNG in, for the
// automatic threshold's other fast road.
const QImage& TheColourPage() {
  static const QImage page = ThePage().convertToFormat(QImage::Format_RGB32);
  return page;
}

const potrace_param_t& Params() {
  static const PotraceParamPtr params = DefaultTraceParams();
  return *params;
}

BitmapPtr MakeBitmap(const BitmapSettings& settings, const QImage& image = ThePage()) {
  BitmapPtr bitmap;
  double level = 0;
  if (RowsToBitmap(image, settings, bitmap, level, UsableCores()) != kPictureOk) std::abort();
  return bitmap;
}

void BM_RowsToBitmap(benchmark::State& state, BitmapSettings settings) {
  for (auto _ : state) {
    BitmapPtr bitmap = MakeBitmap(settings);
    benchmark::DoNotOptimize(bitmap->map);
  }
}

void BM_RowsToBitmapColour(benchmark::State& state, BitmapSettings settings) {
  for (auto _ : state) {
    BitmapPtr bitmap = MakeBitmap(settings, TheColourPage());
    benchmark::DoNotOptimize(bitmap->map);
  }
}

void BM_Trace(benchmark::State& state, int upscale) {
  BitmapSettings settings;
  settings.upscale = upscale;
  const BitmapPtr bitmap = MakeBitmap(settings);
  for (auto _ : state) {
    const PotraceStatePtr trace = TraceBitmap(Params(), *bitmap);
    if (!IsCompleteTrace(trace.get())) state.SkipWithError("potrace did not finish");
    benchmark::DoNotOptimize(trace.get());
  }
}

constexpr BitmapSettings kPlain{};
constexpr BitmapSettings kAutomatic{kDefaultThreshold, true, 0, 1};
constexpr BitmapSettings kHighPass{0.45, false, 4, 1};
constexpr BitmapSettings kUpscale2{kDefaultThreshold, false, 0, 2};

BENCHMARK_CAPTURE(BM_RowsToBitmap, plain, kPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RowsToBitmap, automatic, kAutomatic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RowsToBitmap, highpass4, kHighPass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RowsToBitmap, upscale2, kUpscale2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RowsToBitmapColour, plain, kPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RowsToBitmapColour, automatic, kAutomatic)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Trace, plain, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Trace, upscale2, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(const bench::TimesReporter& r) {
  const auto t = [&r](const char* name) { return r.Time(std::string(name) + "/real_time"); };
  const double plain = t("BM_RowsToBitmap/plain");
  const double trace = t("BM_Trace/plain");
  if (plain <= 0 || trace <= 0) return;
  std::printf("\n%d usable cores; the page's trace takes %.0f ms\n", UsableCores(), trace);
  std::printf("  automatic threshold beyond the plain bitmap  %5.3fx the trace\n",
              (t("BM_RowsToBitmap/automatic") - plain) / trace);
  std::printf("  the same, RGB32 page                         %5.3fx the trace\n",
              (t("BM_RowsToBitmapColour/automatic") - t("BM_RowsToBitmapColour/plain")) / trace);
  std::printf("  high-pass 4 beyond the plain bitmap          %5.3fx the trace\n",
              (t("BM_RowsToBitmap/highpass4") - plain) / trace);
  std::printf("  upscale 2, bitmap                            %5.2fx the plain bitmap\n",
              t("BM_RowsToBitmap/upscale2") / plain);
  std::printf("  upscale 2, trace                             %5.2fx the plain trace\n",
              t("BM_Trace/upscale2") / trace);
  std::printf(
      "  upscale 2, bitmap and trace                  %5.2fx the plain road (4 = per pixel the same)\n",
      (t("BM_RowsToBitmap/upscale2") + t("BM_Trace/upscale2")) / (plain + trace));
}

}  // namespace
}  // namespace quillform

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)quillform::TheColourPage();  // made once, outside every measurement
  quillform::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  quillform::PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
