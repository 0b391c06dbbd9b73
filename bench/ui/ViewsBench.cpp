// SPDX-License-Identifier: GPL-3.0-or-later
// The views on a 600-dpi letter page (5100 x 6600 PNG, made at start):
//   open  = BitmapView::OpenPath (display decoding + LoadPicture) against one
//           bare QImageReader decode of the same file;
//   trace = VectorView::Trace plus the first repaint against a bare
//           potrace_trace of the same bitmap;
//   retrace = a threshold change in the trace settings panel until the
//           first repaint with the new outlines (a new bitmap from the kept
//           rows, the trace, the outlines drawn at the view's size; the
//           pause before it left out), against the same bare trace;
//   paint = a repaint of the view holding the page against one holding a
//           1000 x 1000 picture, both views 900 x 900.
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

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "picture/Decoders.h"
#include "picture/TempDir.h"
#include "support/BenchSupport.h"
#include "tests/support/ScratchDir.h"
#include "trace/Potrace.h"
#include "ui/BitmapView.h"
#include "ui/TestSeams.h"
#include "ui/TraceSettingsPanel.h"
#include "ui/VectorView.h"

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
  Window() {
    auto* row = new QHBoxLayout(&widget);
    bitmap->setFixedSize(900, 900);
    vector->setFixedSize(900, 900);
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

void BM_TraceAndFirstRepaint(benchmark::State& state) {
  Window window;
  window.bitmap->OpenPath(Page());
  for (auto _ : state) {
    window.vector->Trace();
    WaitForTrace(*window.vector);
    window.vector->repaint();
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

BENCHMARK(BM_BareDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenPath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareTrace)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TraceAndFirstRepaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RetraceFromPanel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RepaintPage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RepaintSmall)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
