// SPDX-License-Identifier: GPL-3.0-or-later
// Tracing a 600-dpi colour page (5100 x 6600 pixels) in 8 colours against
// tracing the same page in black and white, both from the decoded picture and
// on every usable core: the reduction to colours with the layers' traces, and
// the thresholding with its one trace. Prints the colour trace as a multiple of
// the black-and-white one at the end.
//
//   build/release/bench/trace/colour_bench [--benchmark_repetitions=5]

#include "picture/Colours.h"
#include "picture/PictureToBitmap.h"
#include "support/BenchSupport.h"
#include "tests/support/ColourPage.h"
#include "trace/ColourTrace.h"
#include "trace/Potrace.h"
#include "util/Bands.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cstdio>

namespace quillform {
namespace {

const QImage& Page() {
  static const QImage page = bench::ColourPage();
  return page;
}

const potrace_param_t& Params() {
  static const PotraceParamPtr params = DefaultTraceParams();
  return *params;
}

void BM_BlackAndWhite(benchmark::State& state) {
  for (auto _ : state) {
    BitmapPtr bitmap;
    double level = 0;
    if (RowsToBitmap(Page(), BitmapSettings{}, bitmap, level, UsableCores()) != 0)
      state.SkipWithError("bitmap");
    const PotraceStatePtr trace = TraceBitmap(Params(), *bitmap);
    if (!IsCompleteTrace(trace.get())) state.SkipWithError("potrace did not finish");
    benchmark::DoNotOptimize(trace.get());
  }
}

void BM_Colours(benchmark::State& state, LayerOrder order) {
  const auto colours = static_cast<int>(state.range(0));
  int layers = 0;
  int outlines = 0;
  for (auto _ : state) {
    ColourPicture reduced;
    if (ReduceColours(Page(), colours, reduced, UsableCores()) != 0) state.SkipWithError("colours");
    ColourTrace trace;
    if (TraceColourLayers(std::move(reduced), Params(), trace, UsableCores(), order) != 0)
      state.SkipWithError("layers");
    layers = static_cast<int>(trace.layers.size());
    outlines = trace.Outlines();
    benchmark::DoNotOptimize(trace.layers.data());
  }
  state.counters["layers"] = layers;
  state.counters["outlines"] = outlines;
}

void BM_ReduceOnly(benchmark::State& state) {
  for (auto _ : state) {
    ColourPicture reduced;
    if (ReduceColours(Page(), kDefaultColours, reduced, UsableCores()) != 0) state.SkipWithError("colours");
    benchmark::DoNotOptimize(reduced.indices.get());
  }
}

BENCHMARK(BM_BlackAndWhite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReduceOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Colours, largest_first, LayerOrder::kLargestFirst)
    ->Arg(8)
    ->Arg(kAutomaticColours)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Colours, lightest_first, LayerOrder::kLightestFirst)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quillform

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  QGuiApplication app(argc, argv);  // fonts for the page's text
  quillform::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double bw = reporter.Time("BM_BlackAndWhite/real_time");
  const double colour = reporter.Time("BM_Colours/lightest_first/8/real_time");
  if (bw > 0 && colour > 0)
    std::printf("\n8 colours: %.2f x the black-and-white trace of the same page (%d usable cores)\n",
                colour / bw, quillform::UsableCores());
  benchmark::Shutdown();
  return 0;
}
