// SPDX-License-Identifier: GPL-3.0-or-later
// The trace settings panel and the background traces it starts: changes
// reach the trace, a trace overtaken by a newer change is never shown, the
// defaults, the settings remembered between runs, and exports made with the
// settings in force.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/CairoFields.h"
#include "support/ScratchDir.h"
#include "trace/Potrace.h"
#include "trace/TraceRaster.h"
#include "ui/BitmapView.h"
#include "ui/RequestFile.h"
#include "ui/TestSeams.h"
#include "ui/TraceSettingsPanel.h"
#include "ui/VectorView.h"

namespace quillform {
namespace {

constexpr int kSide = 64;

// kSide x kSide: the left half grey 140 (a little lighter than mid-grey),
// the right half grey 100 (darker): at 0.5 only the right half is black, at
// 0.6 both, at 0.3 neither.
std::string TwoGreys() {
  std::string ppm = "P6\n" + std::to_string(kSide) + " " + std::to_string(kSide) + "\n255\n";
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) ppm.append(3, static_cast<char>(x < kSide / 2 ? 140 : 100));
  return ppm;
}

// The file's bytes, what cairo varies by itself blanked.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return test::Blanked(bytes.str());
}

std::vector<potrace_word> BitmapWords(const potrace_bitmap_t* bitmap) {
  if (bitmap == nullptr) return {};
  return {bitmap->map, bitmap->map + static_cast<std::ptrdiff_t>(bitmap->dy) * bitmap->h};
}

// Holds back the background traces of chosen generations (0: of every
// one) until released. The fixture's hook, installed while no trace runs,
// reads this; a gate that goes opens everything it held.
struct GateState {
  std::atomic<std::uint64_t> held[3] = {~0ULL, ~0ULL, ~0ULL};
  std::atomic<bool> open[3] = {true, true, true};
  std::atomic<int> entered{0};
  std::atomic<int> started{0};
};
GateState g_gate;

void WaitAtGate(std::uint64_t generation) {
  ++g_gate.entered;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint64_t held = g_gate.held[i];
    if (held != generation && held != 0) continue;
    while (!g_gate.open[i]) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ++g_gate.started;
}

class TraceGate {
 public:
  explicit TraceGate(std::vector<std::uint64_t> held) {
    g_gate.entered = 0;
    g_gate.started = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      g_gate.open[i] = i >= held.size();
      g_gate.held[i] = i < held.size() ? held[i] : ~0ULL;
    }
  }
  ~TraceGate() {
    for (auto& open : g_gate.open) open = true;
  }
  TraceGate(const TraceGate&) = delete;
  TraceGate& operator=(const TraceGate&) = delete;
  void Open(std::size_t index) { g_gate.open[index] = true; }
  [[nodiscard]] int Entered() const { return g_gate.entered; }
  [[nodiscard]] int Started() const { return g_gate.started; }
};

// The main window's arrangement: both views, and the panel in its dock,
// with the settings file in a folder of the test's own.
class TraceSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(config_.File("")));
    QSettings().clear();
    SetRetracePauseForTesting(0);
    SetTraceJobStartHookForTesting(&WaitAtGate);
    Build();
  }
  void TearDown() override {
    for (auto& open : g_gate.open) open = true;
    window_.reset();  // joins every trace: none is in the hook any more
    SetTraceJobStartHookForTesting({});
    SetRetracePauseForTesting(400);
    SetRequesterHooksForTesting({});
    VectorViewObject = nullptr;
  }

  void Build() {
    window_.reset();
    window_ = std::make_unique<QMainWindow>();
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    bitmap_ = new BitmapView;
    vector_ = new VectorView;
    bitmap_->setFixedSize(kSide, kSide);
    vector_->setFixedSize(kSide, kSide);
    row->addWidget(bitmap_);
    row->addWidget(vector_);
    window_->setCentralWidget(central);
    VectorViewObject = vector_;
    AddTraceSettingsDock(*window_, *vector_);
    panel_ = window_->findChild<TraceSettingsPanel*>();
    QObject::connect(vector_, &VectorView::Status, [this](const QString& text) {
      status_ = text;
      if (text.startsWith(QStringLiteral("Traced "))) ++traced_;
    });
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // Opens the picture through the requester, as the user does.
  void Open(const std::string& path) {
    RequesterHooks hooks;
    hooks.run = [path](QFileDialog& dialog) {
      dialog.selectFile(QString::fromStdString(path));
      return static_cast<int>(QDialog::Accepted);
    };
    SetRequesterHooksForTesting(hooks);
    bitmap_->OpenPicture();
  }
  void Export(VectorView* view, void (VectorView::*command)(), const std::string& path) {
    RequesterHooks hooks;
    hooks.run = [path](QFileDialog& dialog) {
      dialog.selectFile(QString::fromStdString(path));
      return static_cast<int>(QDialog::Accepted);
    };
    SetRequesterHooksForTesting(hooks);
    (view->*command)();
  }

  [[nodiscard]] bool WaitForTrace() const {
    return QTest::qWaitFor([this] { return !vector_->Tracing(); }, 60000);
  }
  // Whether the shown trace is black at (x, y) of the picture.
  [[nodiscard]] bool BlackAt(int x, int y) const {
    const TraceRaster& raster = vector_->Raster();
    if (!raster.HasPixels()) return false;
    const int scale = raster.width / kSide;
    const auto* word = reinterpret_cast<const std::uint32_t*>(
                           raster.pixels + static_cast<std::ptrdiff_t>(y * scale) * raster.stride) +
                       x * scale;
    return (*word & 0xffffffU) < 0x404040U;
  }

  template <typename Control>
  Control* Find(const char* name) const {
    return panel_->findChild<Control*>(QString::fromLatin1(name));
  }

  test::ScratchDir config_;
  test::ScratchDir folder_;
  std::unique_ptr<QMainWindow> window_;
  BitmapView* bitmap_ = nullptr;
  VectorView* vector_ = nullptr;
  TraceSettingsPanel* panel_ = nullptr;
  QString status_;
  int traced_ = 0;
};

TEST(TraceSettings, TheDefaultsArePotracesOwnAndHalfWithoutCleanup) {
  const PotraceParamPtr potrace = DefaultTraceParams();
  ASSERT_NE(potrace, nullptr);
  const TraceSettings plain;
  EXPECT_EQ(plain.turdsize, potrace->turdsize);
  EXPECT_EQ(plain.turnpolicy, potrace->turnpolicy);
  EXPECT_EQ(plain.alphamax, potrace->alphamax);
  EXPECT_EQ(plain.opticurve, potrace->opticurve != 0);
  EXPECT_EQ(plain.opttolerance, potrace->opttolerance);
  EXPECT_EQ(plain.threshold, 0.5);
  EXPECT_FALSE(plain.invert);
  EXPECT_TRUE(BitmapSettingsOf(plain).Plain());
}

TEST(TraceSettings, WhatTheSettingsFileCannotGiveIsTheDefault) {
  test::ScratchDir folder;
  const QString file = QString::fromStdString(folder.File("q.ini"));
  struct Row {
    const char* key;
    QVariant value;
  };
  const Row rows[] = {{"trace/threshold", 1.5},
                      {"trace/threshold", QStringLiteral("dark")},
                      {"trace/turdsize", -1},
                      {"trace/turnpolicy", 7},
                      {"trace/alphamax", 2.0},
                      {"trace/opttolerance", -0.1},
                      {"trace/upscale", 5},
                      {"trace/highpassRadius", -4},
                      {"trace/invert", QStringLiteral("perhaps")},
                      {"trace/threshold", QStringLiteral("nan")},
                      {"trace/colourMode", QStringLiteral("sepia")},
                      {"trace/colourCount", 1},
                      {"trace/colourCount", 65}};
  for (const Row& row : rows) {
    QSettings store(file, QSettings::IniFormat);
    store.clear();
    store.setValue(QLatin1String(row.key), row.value);
    EXPECT_EQ(LoadTraceSettings(store), TraceSettings{})
        << row.key << " " << row.value.toString().toStdString();
  }
  // And what it can give comes back as it was saved.
  TraceSettings mine;
  mine.threshold = 0.4275;
  mine.automatic = true;
  mine.invert = true;
  mine.cleanup = true;
  mine.highpassRadius = 7;
  mine.upscale = 3;
  mine.turdsize = 9;
  mine.turnpolicy = POTRACE_TURNPOLICY_RIGHT;
  mine.alphamax = 0.35;
  mine.opticurve = false;
  mine.opttolerance = 1.25;
  mine.colourMode = ColourMode::kColours;
  mine.colourCount = 64;
  {
    QSettings store(file, QSettings::IniFormat);
    store.clear();
    SaveTraceSettings(mine, store);
  }
  EXPECT_EQ(LoadTraceSettings(QSettings(file, QSettings::IniFormat)), mine);
  mine.colourMode = ColourMode::kAutomatic;
  {
    QSettings store(file, QSettings::IniFormat);
    SaveTraceSettings(mine, store);
  }
  EXPECT_EQ(LoadTraceSettings(QSettings(file, QSettings::IniFormat)), mine);
}

TEST_F(TraceSettingsTest, ThePanelsChangesReachTheTrace) {
  Open(folder_.Write("greys.ppm", TwoGreys()));
  const std::vector<potrace_word> at_load = BitmapWords(vector_->Bitmap());
  vector_->Trace();
  ASSERT_TRUE(WaitForTrace());
  EXPECT_FALSE(BlackAt(8, 32));
  EXPECT_TRUE(BlackAt(56, 32));

  // Each change traces again, on its own, after the pause.
  Find<QDoubleSpinBox>("ThresholdValue")->setValue(0.6);
  EXPECT_TRUE(vector_->Tracing());
  ASSERT_TRUE(QTest::qWaitFor([this] { return status_.startsWith(QStringLiteral("Tracing ")); }));
  EXPECT_TRUE(status_.startsWith(QStringLiteral("Tracing greys.ppm (threshold 0.60)")))
      << status_.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([this] { return traced_ == 2; }));
  EXPECT_TRUE(BlackAt(8, 32));
  EXPECT_TRUE(BlackAt(56, 32));

  Find<QCheckBox>("Invert")->setChecked(true);
  ASSERT_TRUE(QTest::qWaitFor([this] { return traced_ == 3; }));
  EXPECT_FALSE(BlackAt(8, 32));
  EXPECT_FALSE(BlackAt(56, 32));
  Find<QCheckBox>("Invert")->setChecked(false);
  ASSERT_TRUE(QTest::qWaitFor([this] { return traced_ == 4; }));

  // Potrace's parameters: no speck as large as half the picture survives.
  Find<QSpinBox>("SpeckSize")->setValue(kSide * kSide);
  ASSERT_TRUE(QTest::qWaitFor([this] { return traced_ == 5; }));
  EXPECT_FALSE(BlackAt(8, 32));
  EXPECT_FALSE(BlackAt(56, 32));
  EXPECT_EQ(vector_->Settings().turdsize, kSide * kSide);

  // The automatic level lies between the two greys; it is said, and shown.
  Find<QSpinBox>("SpeckSize")->setValue(2);
  Find<QCheckBox>("Automatic")->setChecked(true);
  ASSERT_TRUE(QTest::qWaitFor([this] { return traced_ == 6; }));
  EXPECT_TRUE(BlackAt(56, 32));
  EXPECT_FALSE(BlackAt(8, 32));
  EXPECT_TRUE(status_.contains(QStringLiteral("(automatic threshold 0."))) << status_.toStdString();
  EXPECT_GT(vector_->Level(), 300.0 / 765.0);
  EXPECT_LT(vector_->Level(), 420.0 / 765.0);
  EXPECT_TRUE(panel_->findChild<QLabel*>(QStringLiteral("ChosenLevel"))
                  ->text()
                  .startsWith(QStringLiteral("chosen: 0.")));

  // Back at the plain settings, the bitmap made from the kept rows is the
  // one the picture gave when it was opened.
  panel_->findChild<QPushButton*>(QStringLiteral("Defaults"))->click();
  ASSERT_TRUE(QTest::qWaitFor([this] { return traced_ == 7; }));
  EXPECT_EQ(BitmapWords(vector_->Bitmap()), at_load);
}

TEST_F(TraceSettingsTest, AKeptPicturesBitmapAtHalfIsTheOneTheConversionGave) {
  for (const char* name :
       {"png/basn6a08.png", "png/basn3p04.png", "png/basn0g16.png", "png/basn0g08.png", "png/tbbn3p08.png"}) {
    const std::string path = std::string(QUILLFORM_CORPUS_DIR) + "/" + name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no corpus";
    Open(path);
    const std::vector<potrace_word> at_load = BitmapWords(vector_->Bitmap());
    ASSERT_FALSE(at_load.empty()) << name;
    Find<QDoubleSpinBox>("ThresholdValue")->setValue(0.7);
    ASSERT_TRUE(WaitForTrace());
    Find<QDoubleSpinBox>("ThresholdValue")->setValue(0.5);
    ASSERT_TRUE(WaitForTrace());
    EXPECT_EQ(BitmapWords(vector_->Bitmap()), at_load) << name;
  }
}

TEST_F(TraceSettingsTest, ATraceOvertakenByANewerChangeIsNeverShown) {
  Open(folder_.Write("greys.ppm", TwoGreys()));
  TraceGate gate({1, 2});
  Find<QDoubleSpinBox>("ThresholdValue")->setValue(0.6);  // generation 1, held
  ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.Entered() == 1; }));
  Find<QDoubleSpinBox>("ThresholdValue")->setValue(0.3);  // 2, held too
  ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.Entered() == 2; }));
  Find<QDoubleSpinBox>("ThresholdValue")->setValue(0.52);  // 3 waits for a thread
  QTest::qWait(50);
  EXPECT_EQ(gate.Entered(), 2);
  EXPECT_TRUE(vector_->Tracing());
  gate.Open(1);  // 3 takes its thread; 1's result is dropped
  ASSERT_TRUE(WaitForTrace());
  EXPECT_EQ(traced_, 1);
  gate.Open(0);
  ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.Started() == 3; }));
  QTest::qWait(200);  // for the overtaken traces to arrive
  EXPECT_EQ(traced_, 1);
  EXPECT_EQ(vector_->Settings().threshold, 0.52);
  EXPECT_FALSE(BlackAt(8, 32));  // 140 is lighter than 0.52, 100 darker
  EXPECT_TRUE(BlackAt(56, 32));
  EXPECT_TRUE(status_.startsWith(QStringLiteral("Traced "))) << status_.toStdString();
}

// A picture's first trace cancelled leaves no outlines, and the line does
// not speak of any.
TEST_F(TraceSettingsTest, CancellingTheFirstTraceSaysNoMore) {
  Open(folder_.Write("greys.ppm", TwoGreys()));
  TraceGate gate({1});
  vector_->Trace();
  ASSERT_TRUE(QTest::qWaitFor([this] { return vector_->Tracing(); }));
  QTest::mouseClick(panel_->findChild<QPushButton*>(QStringLiteral("CancelTrace")), Qt::LeftButton);
  EXPECT_FALSE(vector_->Tracing());
  EXPECT_EQ(status_, QStringLiteral("Trace cancelled.")) << status_.toStdString();
  EXPECT_EQ(vector_->ShownTrace().trace, nullptr);
  gate.Open(0);
}

TEST_F(TraceSettingsTest, CancelKeepsTheOutlinesShownAndQuittingWaitsForTheTrace) {
  Open(folder_.Write("greys.ppm", TwoGreys()));
  vector_->Trace();
  ASSERT_TRUE(WaitForTrace());
  TraceGate gate({2, 3});
  auto* cancel = panel_->findChild<QPushButton*>(QStringLiteral("CancelTrace"));
  EXPECT_FALSE(cancel->isEnabled());
  Find<QDoubleSpinBox>("ThresholdValue")->setValue(0.6);
  ASSERT_TRUE(QTest::qWaitFor([this] { return vector_->Tracing(); }));
  EXPECT_TRUE(cancel->isEnabled());
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(vector_->Tracing());
  EXPECT_FALSE(cancel->isEnabled());
  EXPECT_TRUE(status_.startsWith(QStringLiteral("Trace cancelled"))) << status_.toStdString();
  gate.Open(0);
  QTest::qWait(200);
  EXPECT_EQ(traced_, 1);
  EXPECT_FALSE(BlackAt(8, 32));

  // The window goes while a trace is still held back: it waits for it.
  vector_->Trace();
  ASSERT_TRUE(vector_->Tracing());
  std::thread opener([&gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gate.Open(1);
  });
  window_.reset();
  opener.join();
  EXPECT_EQ(VectorView::LiveCount(), 0);
}

TEST_F(TraceSettingsTest, OpeningAnotherPictureDropsTheRunningTrace) {
  Open(folder_.Write("greys.ppm", TwoGreys()));
  TraceGate gate({1});
  vector_->Trace();
  ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.Entered() == 1; }));
  Open(folder_.Write("white.ppm", "P6\n4 4\n255\n" + std::string(48, '\xff')));
  EXPECT_FALSE(vector_->Tracing());
  gate.Open(0);
  ASSERT_TRUE(QTest::qWaitFor([&gate] { return gate.Started() == 1; }));
  QTest::qWait(200);  // for the dropped trace to arrive
  EXPECT_EQ(traced_, 0);
  EXPECT_FALSE(vector_->Raster().HasPixels());
  EXPECT_EQ(vector_->KeptTrace(), nullptr);
}

TEST_F(TraceSettingsTest, DefaultsAndTheRememberedSettings) {
  Find<QSpinBox>("SpeckSize")->setValue(12);
  Find<QCheckBox>("Cleanup")->setChecked(true);
  Find<QSpinBox>("CleanupUpscale")->setValue(3);
  Find<QComboBox>("TurnPolicy")
      ->setCurrentIndex(Find<QComboBox>("TurnPolicy")->findData(POTRACE_TURNPOLICY_LEFT));
  Find<QComboBox>("ColourMode")->setCurrentIndex(1);
  Find<QSpinBox>("ColourCount")->setValue(12);
  TraceSettings wanted;
  wanted.colourMode = ColourMode::kColours;
  wanted.colourCount = 12;
  SetCleanup(wanted, true);
  wanted.turdsize = 12;
  wanted.upscale = 3;
  wanted.turnpolicy = POTRACE_TURNPOLICY_LEFT;
  EXPECT_EQ(panel_->Settings(), wanted);
  EXPECT_EQ(vector_->Settings(), wanted);

  // The next run starts with them, in the panel and in the view.
  Build();
  EXPECT_EQ(panel_->Settings(), wanted);
  EXPECT_EQ(vector_->Settings(), wanted);
  EXPECT_EQ(Find<QSpinBox>("SpeckSize")->value(), 12);
  EXPECT_EQ(Find<QSpinBox>("ColourCount")->value(), 12);
  // In colour the controls of the black-and-white cut do not apply.
  EXPECT_TRUE(Find<QSpinBox>("ColourCount")->isEnabled());
  EXPECT_FALSE(Find<QSpinBox>("CleanupRadius")->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>("Invert")->isEnabled());
  EXPECT_FALSE(Find<QDoubleSpinBox>("ThresholdValue")->isEnabled());
  EXPECT_TRUE(Find<QSpinBox>("SpeckSize")->isEnabled());
  Find<QComboBox>("ColourMode")->setCurrentIndex(0);
  EXPECT_TRUE(Find<QSpinBox>("CleanupRadius")->isEnabled());
  EXPECT_FALSE(Find<QSpinBox>("ColourCount")->isEnabled());
  Find<QComboBox>("ColourMode")->setCurrentIndex(1);

  // Defaults: the plain settings, remembered as such.
  QTest::mouseClick(panel_->findChild<QPushButton*>(QStringLiteral("Defaults")), Qt::LeftButton);
  EXPECT_EQ(panel_->Settings(), TraceSettings{});
  EXPECT_EQ(vector_->Settings(), TraceSettings{});
  EXPECT_FALSE(Find<QSpinBox>("CleanupRadius")->isEnabled());
  EXPECT_EQ(Find<QComboBox>("ColourMode")->currentIndex(), 0);
  Build();
  EXPECT_EQ(vector_->Settings(), TraceSettings{});
  EXPECT_EQ(Find<QDoubleSpinBox>("ThresholdValue")->value(), 0.5);
}

TEST_F(TraceSettingsTest, OutlinesShowAsSoonAsTracedAndTheRasterFollows) {
  // 3000 x 40, black from x = 1000 to 2000: wider than the view holds.
  std::string ppm = "P6\n3000 40\n255\n";
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 3000; ++x) ppm.append(3, x >= 1000 && x < 2000 ? '\0' : '\xff');
  Open(folder_.Write("wide.ppm", ppm));
  std::vector<QImage> shown;
  std::vector<bool> raster_then;
  QObject::connect(vector_, &VectorView::OutlinesShown, [this, &shown, &raster_then] {
    shown.push_back(vector_->grab().toImage());
    raster_then.push_back(vector_->Raster().HasPixels());
  });
  vector_->Trace();
  ASSERT_TRUE(WaitForTrace());
  ASSERT_EQ(shown.size(), 1U);
  EXPECT_FALSE(raster_then.front()) << "the outlines waited for the raster of the agreement figure";
  const QImage& shot = shown.front();
  EXPECT_LT(qGray(shot.pixel(shot.width() / 2, shot.height() / 2)), 64);
  EXPECT_GT(qGray(shot.pixel(shot.width() / 6, shot.height() / 2)), 192);
  // The raster is the one the trace and the drawing in one step give.
  const PotraceParamPtr params = DefaultTraceParams();
  const TraceRaster expected = RenderTraceRaster(params.get(), vector_->Bitmap());
  const TraceRaster& raster = vector_->Raster();
  ASSERT_TRUE(raster.HasPixels());
  ASSERT_EQ(raster.stride, expected.stride);
  EXPECT_EQ(
      std::memcmp(raster.pixels, expected.pixels, static_cast<std::size_t>(raster.stride) * raster.height),
      0);
  EXPECT_TRUE(status_.startsWith(QStringLiteral("Traced 1 outline "))) << status_.toStdString();
}

// What quillform-trace writes for the picture with these options.
std::string TraceProgramWrites(const std::string& picture, const QStringList& options,
                               const std::string& out) {
  QProcess program;
  program.start(QStringLiteral(QUILLFORM_TRACE_PROGRAM),
                options + QStringList{QStringLiteral("-q"), QStringLiteral("-o"), QString::fromStdString(out),
                                      QString::fromStdString(picture)});
  if (!program.waitForFinished(60000) || program.exitCode() != 0) return {};
  return ReadAll(out);
}

TEST_F(TraceSettingsTest, ExportsUseTheSettingsInForceAndMatchTheCommandLine) {
  const std::string corpus = std::string(QUILLFORM_CORPUS_DIR) + "/png/basn2c08.png";
  const std::string picture =
      std::filesystem::exists(corpus) ? corpus : folder_.Write("greys.ppm", TwoGreys());
  Open(picture);
  struct Case {
    const char* name;
    TraceSettings settings;
    QStringList options;
  };
  TraceSettings scan;
  SetCleanup(scan, true);
  scan.automatic = true;
  scan.turdsize = 4;
  scan.alphamax = 0.8;
  scan.opttolerance = 0.4;
  scan.turnpolicy = POTRACE_TURNPOLICY_BLACK;
  TraceSettings inverted;
  inverted.invert = true;
  inverted.threshold = 0.35;
  inverted.alphamax = 0.0;
  inverted.opticurve = false;
  const Case cases[] = {
      {"scan",
       scan,
       {"-k", "auto", "--highpass=4", "--upscale=2", "-t", "4", "-a", "0.8", "-O", "0.4", "-z", "black"}},
      {"inverted", inverted, {"-i", "-k", "0.35", "-a", "0", "-n"}},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    const std::string expected = TraceProgramWrites(picture, c.options, folder_.File(name + "-cli.svg"));
    ASSERT_FALSE(expected.empty()) << name;
    {
      // While the trace of the new settings is held back, the export is
      // of them all the same.
      TraceGate gate({0});
      panel_->SetSettings(c.settings);
      vector_->SetSettings(c.settings);
      Export(vector_, &VectorView::ExportSvg, folder_.File(name + "-early.svg"));
      EXPECT_EQ(ReadAll(folder_.File(name + "-early.svg")), expected) << name;
    }
    ASSERT_TRUE(WaitForTrace());
    ASSERT_TRUE(status_.startsWith(QStringLiteral("Traced "))) << status_.toStdString();
    Export(vector_, &VectorView::ExportSvg, folder_.File(name + ".svg"));
    EXPECT_EQ(ReadAll(folder_.File(name + ".svg")), expected) << name;
  }
  // The upscaled page keeps the picture's size.
  const std::string svg = ReadAll(folder_.File("scan.svg"));
  const QString width = QStringLiteral("width=\"%1pt\"").arg(vector_->BitmapWidth());
  EXPECT_TRUE(QString::fromStdString(svg).contains(width)) << svg.substr(0, 300);
}

// kSide x kSide, white, with a red square at the upper left and a blue disc
// at the lower right.
std::string RedAndBlue() {
  std::string ppm = "P6\n" + std::to_string(kSide) + " " + std::to_string(kSide) + "\n255\n";
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const bool red = x >= 8 && x < 32 && y >= 8 && y < 32;
      const bool blue = (x - 44) * (x - 44) + (y - 44) * (y - 44) < 12 * 12;
      ppm += red    ? std::string("\xd0\x10\x10", 3)
             : blue ? std::string("\x10\x20\xc0", 3)
                    : std::string(3, '\xff');
    }
  }
  return ppm;
}

TEST_F(TraceSettingsTest, TheColourModeShowsTheColoursAndSaysHowCloseTheyAre) {
  Open(folder_.Write("red-and-blue.ppm", RedAndBlue()));
  Find<QComboBox>("ColourMode")->setCurrentIndex(1);
  Find<QSpinBox>("ColourCount")->setValue(3);
  vector_->Trace();
  ASSERT_TRUE(WaitForTrace());
  // The view fills its square with the picture: sample it in picture pixels.
  const QImage shot = vector_->grab().toImage();
  const auto at = [&shot](int x, int y) {
    return shot.pixel(x * shot.width() / kSide, y * shot.height() / kSide);
  };
  struct Spot {
    int x, y;
    QRgb colour;
  };
  const Spot spots[] = {{20, 20, qRgb(0xd0, 0x10, 0x10)},
                        {44, 44, qRgb(0x10, 0x20, 0xc0)},
                        {4, 60, qRgb(255, 255, 255)},
                        {44, 20, qRgb(255, 255, 255)}};
  for (const Spot& spot : spots) {
    const QRgb got = at(spot.x, spot.y);
    EXPECT_LE(std::abs(qRed(got) - qRed(spot.colour)) + std::abs(qGreen(got) - qGreen(spot.colour)) +
                  std::abs(qBlue(got) - qBlue(spot.colour)),
              12)
        << spot.x << "," << spot.y << ": " << std::hex << got;
  }
  // White is the page; the lower layer's mask holds the upper layer's colour
  // too, so it has both shapes: three outlines.
  EXPECT_TRUE(status_.startsWith(QStringLiteral("Traced 3 colours, 3 outlines, in ")))
      << status_.toStdString();
  EXPECT_TRUE(status_.endsWith(QStringLiteral(" dB from the picture"))) << status_.toStdString();
  EXPECT_NE(vector_->KeptColourTrace(), nullptr);
  EXPECT_EQ(vector_->KeptTrace(), nullptr);
  // The overlay lays black-and-white outlines over the picture only.
  EXPECT_EQ(vector_->ShownTrace().trace, nullptr);

  Find<QComboBox>("ColourMode")->setCurrentIndex(2);
  ASSERT_TRUE(QTest::qWaitFor([this] { return traced_ == 2; }, 60000));
  EXPECT_TRUE(status_.endsWith(QStringLiteral(" dB from the picture (colours chosen automatically)")))
      << status_.toStdString();

  // Back in black and white, both squares are black.
  Find<QComboBox>("ColourMode")->setCurrentIndex(0);
  ASSERT_TRUE(QTest::qWaitFor([this] { return traced_ == 3; }, 60000));
  EXPECT_TRUE(BlackAt(20, 20));
  EXPECT_TRUE(BlackAt(44, 44));
  EXPECT_FALSE(BlackAt(44, 20));
  EXPECT_EQ(vector_->KeptColourTrace(), nullptr);
  EXPECT_NE(vector_->KeptTrace(), nullptr);
}

TEST_F(TraceSettingsTest, ColourExportsAreTheCommandLinesFiles) {
  // One picture with transparency (the page stays blank where the border is
  // transparent: the window must not trace its rows over white) and one
  // without.
  const std::string corpus = std::string(QUILLFORM_CORPUS_DIR) + "/png/";
  struct Case {
    const char* name;
    std::string picture;
    TraceSettings settings;
    QStringList options;
    void (VectorView::*command)();
    const char* suffix;
  };
  TraceSettings three;
  three.colourMode = ColourMode::kColours;
  three.colourCount = 3;
  TraceSettings eight = three;
  eight.colourCount = 8;
  eight.turdsize = 4;
  eight.alphamax = 0.8;
  eight.opticurve = false;
  TraceSettings automatic;
  automatic.colourMode = ColourMode::kAutomatic;
  const std::string red_and_blue = folder_.Write("red-and-blue.ppm", RedAndBlue());
  std::vector<Case> cases = {
      {"three", red_and_blue, three, {"-c", "3"}, &VectorView::ExportSvg, ".svg"},
      {"eight",
       red_and_blue,
       eight,
       {"-c", "8", "-t", "4", "-a", "0.8", "-n"},
       &VectorView::ExportPdf,
       ".pdf"},
  };
  if (std::filesystem::exists(corpus + "basn6a08.png")) {
    cases.push_back({"alpha", corpus + "basn6a08.png", three, {"-c", "3"}, &VectorView::ExportSvg, ".svg"});
    cases.push_back({"alpha-auto",
                     corpus + "basn6a08.png",
                     automatic,
                     {"--colors=auto"},
                     &VectorView::ExportEps,
                     ".eps"});
  }
  std::string opened;
  for (const Case& c : cases) {
    const std::string name = c.name;
    // Each picture once: the trace of the case before stays on show.
    if (c.picture != opened) Open(c.picture);
    opened = c.picture;
    const std::string expected =
        TraceProgramWrites(c.picture, c.options, folder_.File(name + "-cli" + c.suffix));
    ASSERT_FALSE(expected.empty()) << name;
    {
      // Before the trace of the settings is done, the export traces afresh.
      TraceGate gate({0});
      panel_->SetSettings(c.settings);
      vector_->SetSettings(c.settings);
      Export(vector_, c.command, folder_.File(name + "-early" + c.suffix));
      EXPECT_EQ(ReadAll(folder_.File(name + "-early" + c.suffix)), expected) << name;
    }
    ASSERT_TRUE(WaitForTrace());
    ASSERT_TRUE(status_.startsWith(QStringLiteral("Traced "))) << status_.toStdString();
    ASSERT_NE(vector_->KeptColourTrace(), nullptr) << name;
    Export(vector_, c.command, folder_.File(name + c.suffix));
    EXPECT_EQ(ReadAll(folder_.File(name + c.suffix)), expected) << name;
  }
}

}  // namespace
}  // namespace quillform
