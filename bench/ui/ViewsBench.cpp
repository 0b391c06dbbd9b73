// SPDX-License-Identifier: GPL-3.0-or-later
// The views on a 600-dpi letter page (5100 x 6600 PNG, made at start):
//   open  = BitmapView::OpenPath (display decoding + LoadPicture) against one
//           bare QImageReader decode of the same file;
//   trace = VectorView::Trace until the first repaint with its outlines
//           (the agreement raster after it untimed) against a bare
//           potrace_trace of the same bitmap;
//   retrace = a threshold change in the trace settings panel until the
//           first repaint with the new outlines (a new bitmap from the kept
//           rows, the trace, the outlines drawn at the view's size; the
//           pause before it left out), against the same bare trace;
//   paint = a repaint of the view holding the page against one holding a
//           1000 x 1000 picture, both views 900 x 900;
//   zoom  = a repaint of both views holding the page and its trace at
//           several zooms, and one frame of zooming and of panning (a step
//           and the repaint of both views), against the 16 ms of a frame
//           at 60 a second;
//   outlines = drawing the page's trace at the view's size, against the
//           bare trace;
//   agreement = the agreement figure of the page's trace raster, against
//           the bare trace;
//   colour = a 600-dpi colour page traced in 8 colours from the window
//           (decoding, layers, the first repaint; the PSNR raster after it)
//           against the bare decoding, reduction and layers, and
//           the repaint of the vector view holding those layers, fitted and
//           at 100 %, against the 1000 x 1000 picture's.
// Run offscreen:  QT_QPA_PLATFORM=offscreen ui_bench --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QMainWindow>
#include <QPainter>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "picture/Decoders.h"
#include "picture/PictureResult.h"
#include "picture/TempDir.h"
#include "support/BenchSupport.h"
#include "tests/support/ColourPage.h"
#include "tests/support/ScratchDir.h"
#include "trace/ColourTrace.h"
#include "trace/Potrace.h"
#include "trace/TraceMatch.h"
#include "ui/BitmapView.h"
#include "ui/OutlineImage.h"
#include "ui/TestSeams.h"
#include "ui/TraceSettingsPanel.h"
#include "ui/VectorView.h"
#include "ui/ViewLink.h"

namespace quillform {
namespace {

// The pictures, with "t:" inside; removed at exit.
const std::filesystem::path& Folder() {
  static const test::ScratchDir folder;
  return folder.path();
}

std::string MakePage() {
  const std::string path = (Folder() / "page.png").string();
  if (!bench::WriteScanPage(path)) std::abort();
  return path;
}

std::string MakeSmall() {
  const std::string path = (Folder() / "small.png").string();
  QImage image(1000, 1000, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.fillRect(100, 100, 400, 300, Qt::black);
  painter.end();
  if (!image.save(QString::fromStdString(path), "PNG")) std::abort();
  return path;
}

std::string MakeColourPage() {
  const std::string path = (Folder() / "colour.png").string();
  if (!bench::ColourPage().save(QString::fromStdString(path), "PNG")) std::abort();
  return path;
}

const std::string& ColourPagePath() {
  static const std::string path = MakeColourPage();
  return path;
}

const std::string& Page() {
  static const std::string path = MakePage();
  return path;
}
const std::string& Small() {
  static const std::string path = MakeSmall();
  return path;
}

// Both views in a shown window, each 900 x 900.
struct Window {
  QWidget widget;
  BitmapView* bitmap = new BitmapView;
  VectorView* vector = new VectorView;
  ViewLink link;
  Window() {
    auto* row = new QHBoxLayout(&widget);
    bitmap->setFixedSize(900, 900);
    vector->setFixedSize(900, 900);
    bitmap->SetLink(&link);
    vector->SetLink(&link);
    row->addWidget(bitmap);
    row->addWidget(vector);
    VectorViewObject = vector;
    widget.show();
    QApplication::processEvents();
  }
  ~Window() { VectorViewObject = nullptr; }
};

void BM_BareDecode(benchmark::State& state) {
  const QString path = QString::fromStdString(Page());
  for (auto _ : state) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_OpenPath(benchmark::State& state) {
  Window window;
  for (auto _ : state) window.bitmap->OpenPath(Page());
  if (window.vector->Bitmap() == nullptr || window.bitmap->Raster().empty())
    state.SkipWithError("open failed");
}

void BM_BareTrace(benchmark::State& state) {
  Window window;
  window.bitmap->OpenPath(Page());
  const PotraceParamPtr params = DefaultTraceParams();
  for (auto _ : state) {
    PotraceStatePtr trace(potrace_trace(params.get(), window.vector->Bitmap()));
    benchmark::DoNotOptimize(trace.get());
  }
}

// The window's traces run in the background; the event loop runs meanwhile.
void WaitForTrace(const VectorView& view) {
  while (view.Tracing()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Until the outlines are on the screen; the raster of the agreement figure
// that follows them is drawn untimed.
void BM_TraceAndFirstRepaint(benchmark::State& state) {
  Window window;
  window.bitmap->OpenPath(Page());
  bool shown = false;
  QObject::connect(window.vector, &VectorView::OutlinesShown, [&shown] { shown = true; });
  for (auto _ : state) {
    shown = false;
    window.vector->Trace();
    while (!shown) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window.vector->repaint();
    state.PauseTiming();
    WaitForTrace(*window.vector);
    state.ResumeTiming();
  }
}

void BM_RetraceFromPanel(benchmark::State& state) {
  SetRetracePauseForTesting(0);
  QSettings().clear();  // each run starts from the plain settings, not the last run's
  QMainWindow main;
  Window window;
  main.setCentralWidget(&window.widget);
  AddTraceSettingsDock(main, *window.vector);
  main.show();
  window.bitmap->OpenPath(Page());
  auto* threshold = main.findChild<QDoubleSpinBox*>(QStringLiteral("ThresholdValue"));
  bool shown = false;
  QObject::connect(window.vector, &VectorView::OutlinesShown, [&shown] { shown = true; });
  double level = 0.5;
  for (auto _ : state) {
    // A new bitmap each time, of nearly the same pixels as the bare trace's.
    level = level == 0.5 ? 0.501 : 0.5;
    shown = false;
    threshold->setValue(level);
    while (!shown) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window.vector->repaint();
    state.PauseTiming();
    WaitForTrace(*window.vector);  // the full raster and the agreement, untimed
    state.ResumeTiming();
  }
  if (!window.vector->Raster().HasPixels()) state.SkipWithError("no trace shown");
  static_cast<void>(main.takeCentralWidget());  // the window is Window's own
  SetRetracePauseForTesting(400);
}

void Repaint(benchmark::State& state, const std::string& picture) {
  Window window;
  window.bitmap->OpenPath(picture);
  window.bitmap->repaint();  // the scaled copy for this size is made once
  for (auto _ : state) window.bitmap->repaint();
}

void BM_RepaintPage(benchmark::State& state) {
  Repaint(state, Page());
}
void BM_RepaintSmall(benchmark::State& state) {
  Repaint(state, Small());
}

// The page opened and traced, both views linked.
struct TracedPage : Window {
  TracedPage() {
    bitmap->OpenPath(Page());
    vector->Trace();
    WaitForTrace(*vector);  // the trace runs in the background
  }
  [[nodiscard]] bool ok() const { return vector->KeptTrace() != nullptr; }
  // The pictures, not the scroll bars beside them.
  void RepaintBoth() {
    bitmap->repaint(bitmap->InnerRect());
    vector->repaint(vector->InnerRect());
  }
};

// Zoom in view pixels per picture pixel; 0 is the fitted view.
void BM_RepaintZoomed(benchmark::State& state) {
  TracedPage page;
  if (!page.ok()) state.SkipWithError("trace failed");
  const double zoom = static_cast<double>(state.range(0)) / 100.0;
  if (zoom > 0) {
    const QRect inner = page.bitmap->InnerRect();
    page.link.ActualSize(inner, page.bitmap->PictureSize());
    page.link.ZoomBy(zoom, inner, page.bitmap->PictureSize(), QRectF(inner).center());
  }
  page.RepaintBoth();  // the copies for this size and place are made once
  for (auto _ : state) page.RepaintBoth();
}

// One frame of zooming: a step in or out at the pointer, both views
// redrawn; around the zoom given in percent (14: the whole page in view).
void BM_ZoomFrame(benchmark::State& state) {
  TracedPage page;
  if (!page.ok()) state.SkipWithError("trace failed");
  const QRect inner = page.bitmap->InnerRect();
  const QSize size = page.bitmap->PictureSize();
  page.link.ActualSize(inner, size);
  page.link.ZoomBy(static_cast<double>(state.range(0)) / 100.0, inner, size, QRectF(inner).center());
  bool in = true;
  for (auto _ : state) {
    page.link.ZoomBy(in ? kZoomStep : 1.0 / kZoomStep, inner, size, QPointF(300, 400));
    page.RepaintBoth();
    in = !in;
  }
}

// One frame of panning at 100 %: a drag of 12 pixels, both views redrawn.
void BM_PanFrame(benchmark::State& state) {
  TracedPage page;
  if (!page.ok()) state.SkipWithError("trace failed");
  const QRect inner = page.bitmap->InnerRect();
  const QSize size = page.bitmap->PictureSize();
  page.link.ActualSize(inner, size);
  int step = 0;
  for (auto _ : state) {
    // Back and forth across the page, so no step meets an edge.
    page.link.PanBy(QPointF(0, (step++ / 100) % 2 == 0 ? -12 : 12), inner, size);
    page.RepaintBoth();
  }
}

// The outlines of the page drawn at the fitted view's size, device pixels.
void BM_DrawOutlinesAtViewSize(benchmark::State& state) {
  TracedPage page;
  if (!page.ok()) state.SkipWithError("trace failed");
  const TraceOnShow shown = page.vector->ShownTrace();
  const QSize size = shown.PictureSize();
  const TraceIndex index(shown.trace);
  for (auto _ : state) {
    QImage image = OutlineImage::Render(shown, QSize(900, 900), QPointF(0, 0), 900.0 / size.width(),
                                        900.0 / size.height(), OutlineStyle::BlackOnWhite, &index);
    benchmark::DoNotOptimize(image.constBits());
  }
}

void BM_TraceAgreement(benchmark::State& state) {
  TracedPage page;
  if (!page.ok()) state.SkipWithError("trace failed");
  const TraceRaster& raster = page.vector->Raster();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        TraceAgreement(raster.pixels, raster.stride, raster.width, raster.height, *page.vector->Bitmap()));
  }
}

TraceSettings EightColours() {
  TraceSettings settings;
  settings.colourMode = ColourMode::kColours;
  settings.colourCount = 8;
  return settings;
}

// What quillform-trace -c 8 does with the page: decode it, reduce it and
// trace the layers.
void BM_BareColourTrace(benchmark::State& state) {
  const PotraceParamPtr params = DefaultTraceParams();
  const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1U, 8U));
  for (auto _ : state) {
    QImage page;
    if (ReadPicture(ColourPagePath().c_str(), page, DecodeRequest{}) != kPictureOk)
      state.SkipWithError("decode");
    ColourTrace trace;
    if (TraceInColour(page, 8, *params, trace, threads) != kPictureOk) state.SkipWithError("trace");
    benchmark::DoNotOptimize(trace.layers.data());
  }
}

// From Trace to the layers on the screen (the decoding of the picture
// included: the first trace in colour decodes it).
void BM_ColourTraceAndFirstRepaint(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Window window;
    window.bitmap->OpenPath(ColourPagePath());
    window.vector->SetSettings(EightColours());
    bool shown = false;
    QObject::connect(window.vector, &VectorView::OutlinesShown, [&shown] { shown = true; });
    state.ResumeTiming();
    window.vector->Trace();
    while (!shown) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window.vector->repaint();
    state.PauseTiming();
    WaitForTrace(*window.vector);  // the PSNR raster, untimed
    if (window.vector->KeptColourTrace() == nullptr) state.SkipWithError("no colour trace");
    state.ResumeTiming();
  }
}

// The colour page opened and traced in eight colours, untimed.
void TraceColourPage(Window& window, benchmark::State& state) {
  window.bitmap->OpenPath(ColourPagePath());
  window.vector->SetSettings(EightColours());
  window.vector->Trace();
  WaitForTrace(*window.vector);
  if (window.vector->KeptColourTrace() == nullptr) state.SkipWithError("no colour trace");
}

// The vector view holding the colour page's layers; zoom as BM_RepaintZoomed.
void BM_ColourRepaintZoomed(benchmark::State& state) {
  Window window;
  TraceColourPage(window, state);
  const double zoom = static_cast<double>(state.range(0)) / 100.0;
  const QRect inner = window.vector->InnerRect();
  if (zoom > 0) {
    window.link.ActualSize(inner, window.vector->PictureSize());
    window.link.ZoomBy(zoom, inner, window.vector->PictureSize(), QRectF(inner).center());
  }
  window.vector->repaint(inner);  // the drawing for this size and place is made once
  for (auto _ : state) window.vector->repaint(inner);
}

// One frame of panning the colour layers at 100 %: each step draws them anew.
void BM_ColourPanFrame(benchmark::State& state) {
  Window window;
  TraceColourPage(window, state);
  const QRect inner = window.vector->InnerRect();
  const QSize size = window.vector->PictureSize();
  window.link.ActualSize(inner, size);
  int step = 0;
  for (auto _ : state) {
    window.link.PanBy(QPointF(0, (step++ / 100) % 2 == 0 ? -12 : 12), inner, size);
    window.vector->repaint(inner);
  }
}

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenPath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareTrace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TraceAndFirstRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RetraceFromPanel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepaintPage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RepaintSmall)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RepaintZoomed)
    ->Arg(0)
    ->Arg(10)
    ->Arg(100)
    ->Arg(800)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_ZoomFrame)->Arg(14)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PanFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DrawOutlinesAtViewSize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TraceAgreement)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareColourTrace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourTraceAndFirstRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColourRepaintZoomed)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ColourPanFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The three ratios, from the medians the reporter kept.
void PrintRatios(const bench::TimesReporter& reporter) {
  std::printf("\n");
  const auto ratio = [&reporter](const char* what, const char* top, const char* bottom, double goal) {
    const double a = reporter.Time(std::string(top) + "/real_time");
    const double b = reporter.Time(std::string(bottom) + "/real_time");
    if (a > 0 && b > 0) std::printf("  %-46s %5.2fx (goal <= %.1fx)\n", what, a / b, goal);
  };
  ratio("open: OpenPath / bare decode", "BM_OpenPath", "BM_BareDecode", 2.0);
  ratio("trace: Trace + first repaint / bare trace", "BM_TraceAndFirstRepaint", "BM_BareTrace", 1.5);
  ratio("retrace: panel change to new outlines / bare", "BM_RetraceFromPanel", "BM_BareTrace", 1.5);
  ratio("paint: repaint of the page / of 1000 x 1000", "BM_RepaintPage", "BM_RepaintSmall", 1.5);
  // Both views against one: the goal is for each view.
  for (const char* zoom : {"0", "10", "100", "800"}) {
    const double a = reporter.Time(std::string("BM_RepaintZoomed/") + zoom + "/real_time") / 2.0;
    const double b = reporter.Time("BM_RepaintSmall/real_time");
    if (a > 0 && b > 0) {
      std::printf("  %-46s %5.2fx (goal <= 1.5x)\n",
                  (std::string("paint at zoom ") + zoom + " %, a view / 1000 x 1000").c_str(), a / b);
    }
  }
  ratio("outlines at the view's size / bare trace", "BM_DrawOutlinesAtViewSize", "BM_BareTrace", 0.3);
  ratio("agreement figure / bare trace", "BM_TraceAgreement", "BM_BareTrace", 0.1);
  ratio("colour: Trace to the layers shown / bare", "BM_ColourTraceAndFirstRepaint", "BM_BareColourTrace",
        1.5);
  for (const char* zoom : {"0", "100"}) {
    const double a = reporter.Time(std::string("BM_ColourRepaintZoomed/") + zoom + "/real_time");
    const double b = reporter.Time("BM_RepaintSmall/real_time");
    if (a > 0 && b > 0) {
      std::printf("  %-46s %5.2fx (goal <= 1.5x)\n",
                  (std::string("colour paint at zoom ") + zoom + " % / 1000 x 1000").c_str(), a / b);
    }
  }
  for (const char* frame : {"BM_ZoomFrame/14", "BM_ZoomFrame/100", "BM_PanFrame", "BM_ColourPanFrame"}) {
    const double ms = reporter.Time(std::string(frame) + "/real_time");
    if (ms > 0) std::printf("  %-46s %5.2f ms (goal <= 16 ms)\n", frame, ms);
  }
}

}  // namespace
}  // namespace quillform

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  (void)quillform::Folder();
  // The panel's settings go into the scratch folder, never the user's file.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                     QString::fromStdString(quillform::Folder().string()));
  if (!quillform::EnsureTempDir()) return 1;
  quillform::PrepareDecoders();  // the decode limit, as the views have it
  (void)quillform::Page();
  (void)quillform::Small();
  quillform::bench::TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  quillform::PrintRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
