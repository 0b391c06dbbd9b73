// SPDX-License-Identifier: GPL-3.0-or-later
// Tracing, the screen raster and the three exports of two 600-dpi text pages
// (5100 x 6600 pixels, US letter): a sparse one of 12-point text with one-inch
// margins and a dense one of 6-point text with half-inch margins. Both are made
// at start-up so no large file is kept. The exports run twice: tracing afresh,
// and writing a trace made beforehand (as an export that reuses the screen's
// trace does). Prints each time as a multiple of that page's bare trace at the
// end, and the screen raster's work beyond the trace it contains. The SVG of
// a kept trace runs also on 1, 4 and all cores (its chunks drawn at once).
//
//   build/release/bench/trace/trace_bench [--benchmark_repetitions=5]

#include "bitmap/Bitmap.h"
#include "support/BenchSupport.h"
#include "tests/support/MaskBitmap.h"
#include "tests/support/ScratchDir.h"
#include "trace/Cairo.h"
#include "trace/Potrace.h"
#include "trace/TraceRaster.h"
#include "trace/VectorExport.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace quillform {
namespace {

constexpr int kWidth = 5100;
constexpr int kHeight = 6600;

constexpr const char* kText =
    "It was the best of times, it was the worst of times, it was the age of wisdom, it was "
    "the age of foolishness, it was the epoch of belief, it was the epoch of incredulity, it "
    "was the season of Light, it was the season of Darkness, it was the spring of hope, it was "
    "the winter of despair, we had everything before us, we had nothing before us, we were all "
    "going direct to Heaven, we were all going direct the other way. In short, the period was "
    "so far like the present period, that some of its noisiest authorities insisted on its "
    "being received, for good or for evil, in the superlative degree of comparison only. ";

struct PageLayout {
  double font_size;    // pixels at 600 dpi
  double line_height;  // pixels
  double margin;       // pixels
};
constexpr PageLayout kSparse{100.0, 140.0, 600.0};  // 12 pt, one-inch margins
constexpr PageLayout kDense{50.0, 70.0, 300.0};     // 6 pt, half-inch margins

enum class PageKind { Sparse, Dense };

// Serif text at 600 dpi set by cairo's toy text API into an alpha mask and
// thresholded into a bitmap (bottom row first).
BitmapPtr MakeTextPage(const PageLayout& layout) {
  CairoSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, kHeight));
  CairoContextPtr cr(cairo_create(mask.get()));
  cairo_select_font_face(cr.get(), "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr.get(), layout.font_size);
  const double margin = layout.margin;
  const double line_height = layout.line_height;
  std::istringstream words_in(std::string(kText) + kText + kText + kText + kText + kText + kText);
  std::vector<std::string> words;
  for (std::string word; words_in >> word;) words.push_back(word);

  std::size_t next = 0;
  for (double baseline = margin + layout.font_size; baseline < kHeight - margin; baseline += line_height) {
    std::string line;
    while (true) {
      const std::string candidate =
          line.empty() ? words[next % words.size()] : line + " " + words[next % words.size()];
      cairo_text_extents_t extents;
      cairo_text_extents(cr.get(), candidate.c_str(), &extents);
      if (extents.x_advance > kWidth - 2 * margin && !line.empty()) break;
      line = candidate;
      ++next;
    }
    cairo_move_to(cr.get(), margin, baseline);
    cairo_show_text(cr.get(), line.c_str());
  }
  return test::BitmapFromMask(mask.get());
}

const potrace_bitmap_t& Page(PageKind kind) {
  static const BitmapPtr sparse = MakeTextPage(kSparse);
  static const BitmapPtr dense = MakeTextPage(kDense);
  return kind == PageKind::Sparse ? *sparse : *dense;
}

const potrace_param_t& Params() {
  static const PotraceParamPtr params = DefaultTraceParams();
  return *params;
}

// Where the exports go; removed at exit.
const std::filesystem::path& Folder() {
  static const test::ScratchDir folder(test::ScratchDir::TempNames::kLeftAlone);
  return folder.path();
}

void BM_Trace(benchmark::State& state, PageKind kind) {
  const potrace_bitmap_t& page = Page(kind);
  std::size_t paths = 0;
  for (auto _ : state) {
    const PotraceStatePtr trace = TraceBitmap(Params(), page);
    if (!IsCompleteTrace(trace.get())) state.SkipWithError("potrace did not finish");
    paths = 0;
    for (const potrace_path_t* p = trace->plist; p != nullptr; p = p->next) ++paths;
    benchmark::DoNotOptimize(paths);
  }
  state.counters["paths"] = static_cast<double>(paths);
}

// One potrace call on the whole page, and the page in parts on 1, 4 and all
// usable cores (the default of BM_Trace): what the split costs and gains.
void BM_TraceWhole(benchmark::State& state, PageKind kind) {
  const potrace_bitmap_t& page = Page(kind);
  for (auto _ : state) {
    const PotraceStatePtr trace(potrace_trace(&Params(), &page));
    if (!IsCompleteTrace(trace.get())) state.SkipWithError("potrace did not finish");
  }
}

void BM_TraceThreads(benchmark::State& state, PageKind kind) {
  const potrace_bitmap_t& page = Page(kind);
  const int threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const PotraceStatePtr trace = TraceBitmap(Params(), page, threads);
    if (!IsCompleteTrace(trace.get())) state.SkipWithError("potrace did not finish");
  }
}

void BM_RenderTraceRaster(benchmark::State& state, PageKind kind) {
  const potrace_bitmap_t& page = Page(kind);
  for (auto _ : state) {
    TraceRaster raster = RenderTraceRaster(&Params(), &page);
    if (!raster.HasPixels()) state.SkipWithError("no raster");
    benchmark::DoNotOptimize(raster.pixels);
  }
}

void BM_Export(benchmark::State& state, VectorFormat format, PageKind kind) {
  const potrace_bitmap_t& page = Page(kind);
  const std::filesystem::path target = Folder() / ("page." + std::string(FileSuffix(format)));
  for (auto _ : state) {
    const ExportResult result = WriteVectorFile(format, target, page, Params());
    if (!result) state.SkipWithError(result.message.c_str());
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(target));
}

// The export of a trace made beforehand: all but the trace itself.
void BM_ExportKept(benchmark::State& state, VectorFormat format, PageKind kind) {
  const potrace_bitmap_t& page = Page(kind);
  const PotraceStatePtr trace = TraceBitmap(Params(), page);
  if (!IsCompleteTrace(trace.get())) {
    state.SkipWithError("potrace did not finish");
    return;
  }
  const std::filesystem::path target = Folder() / ("kept." + std::string(FileSuffix(format)));
  for (auto _ : state) {
    const ExportResult result = WriteVectorFile(format, target, page.w, page.h, *trace);
    if (!result) state.SkipWithError(result.message.c_str());
  }
}

// The SVG of a kept trace on 1, 4 and all usable cores (0): its chunks drawn
// one after another or at once.
void BM_ExportKeptSvgThreads(benchmark::State& state, PageKind kind) {
  const potrace_bitmap_t& page = Page(kind);
  const PotraceStatePtr trace = TraceBitmap(Params(), page);
  if (!IsCompleteTrace(trace.get())) {
    state.SkipWithError("potrace did not finish");
    return;
  }
  const std::filesystem::path target = Folder() / "threads.svg";
  for (auto _ : state) {
    const ExportResult result =
        WriteVectorFile(VectorFormat::Svg, target, page.w, page.h, *trace, static_cast<int>(state.range(0)));
    if (!result) state.SkipWithError(result.message.c_str());
  }
}

#define QUILLFORM_PAGE_BENCHMARKS(page, kind)                                                        \
  BENCHMARK_CAPTURE(BM_Trace, page, kind)->Unit(benchmark::kMillisecond)->UseRealTime();             \
  BENCHMARK_CAPTURE(BM_TraceWhole, page, kind)->Unit(benchmark::kMillisecond)->UseRealTime();        \
  BENCHMARK_CAPTURE(BM_TraceThreads, page, kind)                                                     \
      ->Arg(1)                                                                                       \
      ->Arg(4)                                                                                       \
      ->Unit(benchmark::kMillisecond)                                                                \
      ->UseRealTime();                                                                               \
  BENCHMARK_CAPTURE(BM_RenderTraceRaster, page, kind)->Unit(benchmark::kMillisecond)->UseRealTime(); \
  BENCHMARK_CAPTURE(BM_Export, page##_pdf, VectorFormat::Pdf, kind)                                  \
      ->Unit(benchmark::kMillisecond)                                                                \
      ->UseRealTime();                                                                               \
  BENCHMARK_CAPTURE(BM_Export, page##_svg, VectorFormat::Svg, kind)                                  \
      ->Unit(benchmark::kMillisecond)                                                                \
      ->UseRealTime();                                                                               \
  BENCHMARK_CAPTURE(BM_Export, page##_eps, VectorFormat::Eps, kind)                                  \
      ->Unit(benchmark::kMillisecond)                                                                \
      ->UseRealTime();                                                                               \
  BENCHMARK_CAPTURE(BM_ExportKept, page##_pdf, VectorFormat::Pdf, kind)                              \
      ->Unit(benchmark::kMillisecond)                                                                \
      ->UseRealTime();                                                                               \
  BENCHMARK_CAPTURE(BM_ExportKept, page##_svg, VectorFormat::Svg, kind)                              \
      ->Unit(benchmark::kMillisecond)                                                                \
      ->UseRealTime();                                                                               \
  BENCHMARK_CAPTURE(BM_ExportKept, page##_eps, VectorFormat::Eps, kind)                              \
      ->Unit(benchmark::kMillisecond)                                                                \
      ->UseRealTime();                                                                               \
  BENCHMARK_CAPTURE(BM_ExportKeptSvgThreads, page, kind)                                             \
      ->Arg(1)                                                                                       \
      ->Arg(4)                                                                                       \
      ->Arg(0)                                                                                       \
      ->Unit(benchmark::kMillisecond)                                                                \
      ->UseRealTime()

QUILLFORM_PAGE_BENCHMARKS(sparse, PageKind::Sparse);
QUILLFORM_PAGE_BENCHMARKS(dense, PageKind::Dense);

// Each page's times as multiples of its bare trace, from the medians the
// reporter kept.
void PrintRatios(const bench::TimesReporter& reporter) {
  const std::map<std::string, double>& times = reporter.times();
  for (const std::string page : {"sparse", "dense"}) {
    const double trace = reporter.Time("BM_Trace/" + page + "/real_time");
    if (trace <= 0) continue;
    std::printf("\n%s page: time as a multiple of the bare trace (%.0f ms):\n", page.c_str(), trace);
    for (const auto& [name, time] : times) {
      const std::size_t slash = name.find('/');
      const std::string variant = name.substr(slash + 1);
      if (variant.compare(0, page.size(), page) != 0) continue;
      std::printf("  %-40s %5.2fx\n", name.c_str(), time / trace);
    }
    const double raster = reporter.Time("BM_RenderTraceRaster/" + page + "/real_time");
    if (raster > 0) std::printf("  %-40s %5.2fx\n", "raster work beyond its trace", (raster - trace) / trace);
  }
}

}  // namespace
}  // namespace quillform

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Made once, outside every measurement.
  (void)quillform::Page(quillform::PageKind::Sparse);
  (void)quillform::Page(quillform::PageKind::Dense);
  quillform::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  quillform::PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
