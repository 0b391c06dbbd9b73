// SPDX-License-Identifier: GPL-3.0-or-later
// The whole road in the two views: open a picture, see it on the left, trace
// it on the right, export it; and what each failure leaves behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bitmap/Bitmap.h"
#include "picture/TempDir.h"
#include "support/BrokenPng.h"
#include "support/ScratchDir.h"
#include "support/StderrToFile.h"
#include "ui/BitmapView.h"
#include "ui/Messages.h"
#include "ui/RequestFile.h"
#include "ui/TestSeams.h"
#include "ui/VectorView.h"

namespace quillform {
namespace {

constexpr int kSide = 240;  // the views' square inner rectangle

// A raw PPM of width x height: black inside [x0, x1) x [y0, y1) (rows from the
// top), white elsewhere.
std::string PpmWithBlackBox(int width, int height, int x0, int y0, int x1, int y1) {
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const char v = (x >= x0 && x < x1 && y >= y0 && y < y1) ? '\0' : '\xff';
      ppm.append(3, v);
    }
  }
  return ppm;
}

// The page an exported PDF shows, rendered by pdftocairo at one pixel a point.
QImage RenderPdf(const std::string& pdf, const std::string& png_base) {
  QProcess render;
  render.start(QStringLiteral("pdftocairo"), {QStringLiteral("-png"), QStringLiteral("-r"),
                                              QStringLiteral("72"), QStringLiteral("-singlefile"),
                                              QString::fromStdString(pdf), QString::fromStdString(png_base)});
  if (!render.waitForFinished(20000) || render.exitCode() != 0) return {};
  return QImage(QString::fromStdString(png_base + ".png"));
}

bool IsBlack(QRgb c) {
  return qGray(c) < 64;
}
bool IsWhite(QRgb c) {
  return qGray(c) > 192;
}

// Both views side by side in one window, as the main window holds them, with
// every requester answered by the test.
class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(window_.get());
    bitmap_ = new BitmapView;
    vector_ = new VectorView;
    for (ViewArea* view : {static_cast<ViewArea*>(bitmap_), static_cast<ViewArea*>(vector_)}) {
      view->setFixedSize(kSide, kSide);
      row->addWidget(view);
    }
    VectorViewObject = vector_;
    QObject::connect(bitmap_, &BitmapView::Status, [this](const QString& text) { status_ = text; });
    QObject::connect(vector_, &VectorView::Status, [this](const QString& text) { status_ = text; });
    SetFailureHookForTesting([this](const QString&, const QString& text) { failures_.push_back(text); });
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override {
    SetRequesterHooksForTesting({});
    SetFailureHookForTesting({});
    SetPreviewSideForTesting(0);
    VectorViewObject = nullptr;
    window_.reset();
  }

  // The next requesters answer with these paths in turn; an empty one cancels.
  void Answer(std::vector<std::string> paths) {
    answers_ = std::move(paths);
    RequesterHooks hooks;
    hooks.run = [this](QFileDialog& dialog) {
      ++requests_;
      if (on_request_) on_request_(dialog);
      if (answers_.empty() || answers_.front().empty()) {
        if (!answers_.empty()) answers_.erase(answers_.begin());
        return static_cast<int>(QDialog::Rejected);
      }
      dialog.selectFile(QString::fromStdString(answers_.front()));
      answers_.erase(answers_.begin());
      return static_cast<int>(QDialog::Accepted);
    };
    SetRequesterHooksForTesting(hooks);
  }

  // 300 x 100 with its top-left quadrant black, written as name.
  std::string WidePicture(const std::string& name = "wide.ppm") const {
    return folder_.Write(name, PpmWithBlackBox(300, 100, 0, 0, 150, 50));
  }

  // Trace runs in the background; these tests look at what it shows once done.
  void TraceAndWait() {
    vector_->Trace();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !vector_->Tracing(); }, 60000));
  }

  static QImage Shot(QWidget* view) { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

  // The top-left quadrant black, the rest white, as a view shows it.
  static void ExpectTopLeftQuadrant(QWidget* view) {
    const QImage shot = Shot(view);
    const int q = kSide / 4;
    EXPECT_TRUE(IsBlack(shot.pixel(q, q))) << view->objectName().toStdString();
    EXPECT_TRUE(IsWhite(shot.pixel(3 * q, q))) << view->objectName().toStdString();
    EXPECT_TRUE(IsWhite(shot.pixel(q, 3 * q))) << view->objectName().toStdString();
    EXPECT_TRUE(IsWhite(shot.pixel(3 * q, 3 * q))) << view->objectName().toStdString();
  }

  static bool ShowsBackground(QWidget* view) {
    const QImage shot = Shot(view);
    const QRgb background = view->palette().color(QPalette::Window).rgb();
    for (int y = 0; y < shot.height(); y += 7) {
      for (int x = 0; x < shot.width(); x += 7) {
        if (shot.pixel(x, y) != background) return false;
      }
    }
    return true;
  }

  test::ScratchDir folder_;
  std::unique_ptr<QWidget> window_;
  BitmapView* bitmap_ = nullptr;
  VectorView* vector_ = nullptr;
  QString status_;
  std::vector<QString> failures_;
  std::vector<std::string> answers_;
  int requests_ = 0;
  std::function<void(QFileDialog&)> on_request_;  // called as each requester opens
};

TEST_F(ViewsTest, OpenShowsStretchedPictureAndTraceShowsItsOutlines) {
  EXPECT_TRUE(ShowsBackground(bitmap_));
  EXPECT_TRUE(ShowsBackground(vector_));

  // 300 x 100 with its top-left quadrant black: in a square it is stretched
  // three times as much vertically as horizontally, so the quadrant stays one.
  const std::string picture = WidePicture();
  Answer({picture});
  bitmap_->OpenPicture();
  EXPECT_EQ(bitmap_->Raster().width, 300);
  EXPECT_EQ(bitmap_->Raster().height, 100);
  ExpectTopLeftQuadrant(bitmap_);
  EXPECT_TRUE(ShowsBackground(vector_)) << "nothing is traced before Trace";
  ASSERT_NE(vector_->Bitmap(), nullptr);
  EXPECT_EQ(vector_->BitmapWidth(), 300);
  EXPECT_EQ(vector_->BitmapHeight(), 100);
  EXPECT_EQ(status_, QStringLiteral(u"wide.ppm: 300 × 100 pixels"));

  TraceAndWait();
  ASSERT_TRUE(vector_->Raster().HasPixels());
  ExpectTopLeftQuadrant(vector_);
  EXPECT_TRUE(status_.startsWith(QStringLiteral("Traced 1 outline in "))) << status_.toStdString();
  EXPECT_TRUE(status_.endsWith(QStringLiteral("they match 100.0 % of the pixels"))) << status_.toStdString();
}

// A raw PPM of width x height in one colour, with rectangles of others.
struct ColourBox {
  int x0, y0, x1, y1;
  unsigned char r, g, b;
};
std::string PpmWithBoxes(int width, int height, const unsigned char (&background)[3],
                         const std::vector<ColourBox>& boxes) {
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned char* c = background;
      unsigned char own[3];
      for (const ColourBox& box : boxes) {
        if (x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1) {
          own[0] = box.r;
          own[1] = box.g;
          own[2] = box.b;
          c = own;
        }
      }
      ppm.append(reinterpret_cast<const char*>(c), 3);
    }
  }
  return ppm;
}

// The window thresholds at half: a pixel is black when its red, green and
// blue add up to at most 382 (of 765). Grey 127 and orange (255, 127, 0) lie
// just below, grey 128 and (255, 128, 0) just above.
TEST_F(ViewsTest, TheWindowsBitmapIsThresholdedAtHalf) {
  const std::vector<ColourBox> boxes{
      {8, 8, 40, 24, 127, 127, 127}, {48, 8, 80, 24, 255, 127, 0}, {8, 32, 40, 48, 255, 128, 0}};
  const unsigned char grey128[3] = {128, 128, 128};
  Answer({folder_.Write("half.ppm", PpmWithBoxes(88, 56, grey128, boxes))});
  bitmap_->OpenPicture();
  const potrace_bitmap_t* bitmap = vector_->Bitmap();
  ASSERT_NE(bitmap, nullptr) << status_.toStdString();
  ASSERT_EQ(bitmap->w, 88);
  ASSERT_EQ(bitmap->h, 56);
  int wrong = 0;
  for (int y = 0; y < 56; ++y) {
    for (int x = 0; x < 88; ++x) {
      const bool black = (x >= 8 && x < 40 && y >= 8 && y < 24) || (x >= 48 && x < 80 && y >= 8 && y < 24);
      if (GetPixel(*bitmap, x, 55 - y) != black) ++wrong;  // the bitmap's row 0 is the picture's bottom
    }
  }
  EXPECT_EQ(wrong, 0);

  TraceAndWait();
  EXPECT_TRUE(status_.startsWith(QStringLiteral("Traced 2 outlines in "))) << status_.toStdString();
  EXPECT_TRUE(status_.endsWith(QStringLiteral("they match 100.0 % of the pixels"))) << status_.toStdString();
  const TraceRaster& raster = vector_->Raster();
  ASSERT_TRUE(raster.HasPixels());
  const QImage traced(raster.pixels, raster.width, raster.height, raster.stride,
                      QImage::Format_ARGB32_Premultiplied);
  EXPECT_TRUE(IsBlack(traced.pixel(24, 16)));
  EXPECT_TRUE(IsBlack(traced.pixel(64, 16)));
  EXPECT_TRUE(IsWhite(traced.pixel(24, 40)));
  EXPECT_TRUE(IsWhite(traced.pixel(64, 40)));
}

// Holes are outlines too: two rings (one with a dot in its hole) and a solid
// square make 3 outer outlines, 2 holes and the dot, 6 in all.
TEST_F(ViewsTest, TheOutlineCountCountsHolesAndWhatLiesInThem) {
  const unsigned char white[3] = {255, 255, 255};
  const std::vector<ColourBox> shapes{
      {10, 10, 50, 50, 0, 0, 0},   {20, 20, 40, 40, 255, 255, 255},  // ring
      {60, 10, 100, 50, 0, 0, 0},  {68, 18, 92, 42, 255, 255, 255},  // ring ...
      {76, 26, 84, 34, 0, 0, 0},                                     // ... with a dot
      {110, 10, 140, 40, 0, 0, 0},                                   // square
  };
  Answer({folder_.Write("rings.ppm", PpmWithBoxes(150, 60, white, shapes))});
  bitmap_->OpenPicture();
  ASSERT_NE(vector_->Bitmap(), nullptr) << status_.toStdString();
  TraceAndWait();
  EXPECT_TRUE(status_.startsWith(QStringLiteral("Traced 6 outlines in "))) << status_.toStdString();
}

TEST_F(ViewsTest, ACorpusPictureShowsAsAnIndependentDecoderSeesIt) {
  const std::filesystem::path file = std::filesystem::path(QUILLFORM_CORPUS_DIR) / "png" / "basn0g01.png";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "corpus missing: " << file;
  QProcess decoder;
  decoder.start(QStringLiteral("pngtopnm"), {QString::fromStdString(file.string())});
  if (!decoder.waitForFinished(10000) || decoder.exitCode() != 0) GTEST_SKIP() << "pngtopnm not available";
  const QImage reference = QImage::fromData(decoder.readAllStandardOutput(), "PBM");
  ASSERT_FALSE(reference.isNull());

  Answer({file.string()});
  bitmap_->OpenPicture();
  const QImage shot = Shot(bitmap_);
  // Each picture pixel covers a block of the view; its centre must show the
  // pixel's shade wherever its neighbours share it (scaling blends edges).
  const int w = reference.width();
  const int h = reference.height();
  int compared = 0;
  for (int y = 1; y + 1 < h; ++y) {
    for (int x = 1; x + 1 < w; ++x) {
      const QRgb c = reference.pixel(x, y);
      bool uniform = true;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) uniform = uniform && reference.pixel(x + dx, y + dy) == c;
      }
      if (!uniform) continue;
      const QRgb seen = shot.pixel((2 * x + 1) * kSide / (2 * w), (2 * y + 1) * kSide / (2 * h));
      EXPECT_NEAR(qGray(seen), qGray(c), 24) << "picture pixel " << x << "," << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, 50);
}

TEST_F(ViewsTest, APictureBeyondThePreviewSizeShowsReducedAndTracesInFull) {
  SetPreviewSideForTesting(100);
  Answer({WidePicture()});
  bitmap_->OpenPicture();
  EXPECT_EQ(bitmap_->Raster().width, 100);
  EXPECT_EQ(bitmap_->Raster().height, 33);
  EXPECT_EQ(bitmap_->Raster().source_width, 300);
  EXPECT_EQ(vector_->BitmapWidth(), 300);
  EXPECT_EQ(vector_->BitmapHeight(), 100);
  EXPECT_EQ(status_,
            QStringLiteral(u"wide.ppm: 300 × 100 pixels; shown reduced to 100 × 33 pixels, traced in full"));
  ExpectTopLeftQuadrant(bitmap_);
}

// The window decodes a picture once for both views; the raster it shows is
// still the picture as netpbm reads it, byte for byte (alpha 255, then red,
// green, blue), and t:temp is netpbm's PPM of it.
TEST_F(ViewsTest, TheRasterAndTheIntermediateFileAreThePictureAsNetpbmReadsIt) {
  QImage picture(53, 31, QImage::Format_RGB32);
  unsigned state = 7;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      state = state * 1103515245U + 12345U;
      picture.setPixel(x, y, qRgb(state >> 24, (state >> 16) & 255, (state >> 8) & 255));
    }
  }
  const std::string path = folder_.File("noise.png");
  ASSERT_TRUE(picture.save(QString::fromStdString(path)));
  QProcess decoder;
  decoder.start(QStringLiteral("pngtopnm"), {QString::fromStdString(path)});
  if (!decoder.waitForFinished(10000) || decoder.exitCode() != 0) GTEST_SKIP() << "pngtopnm not available";
  const QByteArray ppm = decoder.readAllStandardOutput();
  const QByteArray header = "P6\n53 31\n255\n";
  ASSERT_TRUE(ppm.startsWith(header));

  Answer({path});
  bitmap_->OpenPicture();
  const DisplayRaster& raster = bitmap_->Raster();
  ASSERT_EQ(raster.width, 53);
  ASSERT_EQ(raster.height, 31);
  QByteArray expected;
  for (qsizetype i = header.size(); i + 2 < ppm.size(); i += 3) expected += '\xff' + ppm.mid(i, 3);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(raster.pixels.get()),
                       static_cast<qsizetype>(raster.sizeBytes())),
            expected);
  // t:temp is removed once read; the bitmap read from it is netpbm's PPM at
  // threshold 0.5 (white when r + g + b > 1.5 x 255; row 0 at the bottom).
  errno = 0;
  EXPECT_EQ(OpenForReading("t:temp"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  const potrace_bitmap_t* bits = vector_->Bitmap();
  ASSERT_NE(bits, nullptr);
  int differing = 0;
  for (int y = 0; y < 31; ++y) {
    for (int x = 0; x < 53; ++x) {
      const qsizetype at = header.size() + 3 * (y * 53 + x);
      const int sum = static_cast<unsigned char>(ppm[at]) + static_cast<unsigned char>(ppm[at + 1]) +
                      static_cast<unsigned char>(ppm[at + 2]);
      const potrace_word word = bits->map[(30 - y) * bits->dy + x / kWordBits];
      differing += ((word & (kWordMsb >> (x % kWordBits))) != 0) != (sum <= 382);
    }
  }
  EXPECT_EQ(differing, 0);
}

// A damaged PNG: the status line says what libpng said, and nothing of it
// reaches standard error.
TEST_F(ViewsTest, ADamagedPngTellsTheDecodersLineInTheStatusAndNothingStrays) {
  Answer({folder_.Write("cut.png", test::PngCutInIdat())});
  test::StderrToFile capture(folder_.File("stderr"));
  bitmap_->OpenPicture();
  EXPECT_EQ(capture.Restore(), "");
  EXPECT_EQ(status_, QStringLiteral("Could not open cut.png: the picture file is damaged or incomplete "
                                    "(libpng error: Read Error)"));
}

TEST_F(ViewsTest, ResizingRescalesWithoutDecodingAgain) {
  Answer({WidePicture()});
  bitmap_->OpenPicture();
  TraceAndWait();
  ExpectTopLeftQuadrant(bitmap_);
  const int decodes = bitmap_->Decodes();
  const int rescales = bitmap_->Rescales();
  const int vector_rescales = vector_->Rescales();

  // A repaint at the same size reuses the scaled copy ...
  (void)Shot(bitmap_);
  EXPECT_EQ(bitmap_->Rescales(), rescales);
  // ... and a new size rescales it, once, from what was decoded before.
  for (ViewArea* view : {static_cast<ViewArea*>(bitmap_), static_cast<ViewArea*>(vector_)}) {
    view->setFixedSize(kSide / 2, kSide);
  }
  const QImage narrow = Shot(bitmap_);
  const QImage narrow_vector = Shot(vector_);
  EXPECT_EQ(bitmap_->Decodes(), decodes);
  EXPECT_EQ(bitmap_->Rescales(), rescales + 1);
  EXPECT_EQ(vector_->Rescales(), vector_rescales + 1);
  for (const QImage& shot : {narrow, narrow_vector}) {
    EXPECT_TRUE(IsBlack(shot.pixel(kSide / 8, kSide / 4)));
    EXPECT_TRUE(IsWhite(shot.pixel(3 * kSide / 8, kSide / 4)));
  }
}

TEST_F(ViewsTest, CancelAndUnreadablePicturesLeaveBothViewsAsTheyWere) {
  Answer({WidePicture()});
  bitmap_->OpenPicture();
  TraceAndWait();
  const std::uint8_t* raster = bitmap_->Raster().pixels.get();
  const potrace_bitmap_t* bitmap = vector_->Bitmap();
  const unsigned char* traced = vector_->Raster().pixels;

  status_.clear();
  Answer({""});
  bitmap_->OpenPicture();
  EXPECT_EQ(bitmap_->Raster().pixels.get(), raster);
  EXPECT_EQ(vector_->Bitmap(), bitmap);
  EXPECT_EQ(vector_->Raster().pixels, traced);
  // The line says so, rather than keeping what an earlier command said.
  EXPECT_EQ(status_, QStringLiteral("No picture was opened"));

  // Not a picture: the bitmap stays the one shown, and the user hears why.
  Answer({folder_.Write("notes.png", "these are not pixels")});
  bitmap_->OpenPicture();
  EXPECT_EQ(bitmap_->Raster().pixels.get(), raster);
  EXPECT_EQ(vector_->Bitmap(), bitmap);
  EXPECT_TRUE(status_.startsWith(QStringLiteral("Could not open notes.png: "))) << status_.toStdString();
  ExpectTopLeftQuadrant(bitmap_);
  ExpectTopLeftQuadrant(vector_);
}

TEST_F(ViewsTest, ASecondPictureReplacesTheFirst) {
  Answer({WidePicture("a.ppm"), folder_.Write("b.ppm", PpmWithBlackBox(40, 80, 20, 40, 40, 80))});
  bitmap_->OpenPicture();
  bitmap_->OpenPicture();
  EXPECT_EQ(bitmap_->Raster().width, 40);
  EXPECT_EQ(vector_->BitmapWidth(), 40);
  EXPECT_EQ(vector_->BitmapHeight(), 80);
  const QImage shot = Shot(bitmap_);
  EXPECT_TRUE(IsWhite(shot.pixel(kSide / 4, kSide / 4)));
  EXPECT_TRUE(IsBlack(shot.pixel(3 * kSide / 4, 3 * kSide / 4)));
}

TEST_F(ViewsTest, HidingEmptiesTheViewsAndAFreshOpenWorks) {
  Answer({WidePicture("a.ppm"), WidePicture("b.ppm")});
  bitmap_->OpenPicture();
  TraceAndWait();
  ASSERT_NE(vector_->Params(), nullptr);

  window_->hide();  // Cleanup
  EXPECT_TRUE(bitmap_->Raster().empty());
  EXPECT_FALSE(vector_->Raster().HasPixels());
  EXPECT_EQ(vector_->Params(), nullptr);
  EXPECT_NE(vector_->Bitmap(), nullptr) << "the bitmap outlives a hiding";

  window_->show();  // Setup
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  EXPECT_NE(vector_->Params(), nullptr);
  EXPECT_TRUE(ShowsBackground(bitmap_));
  EXPECT_TRUE(ShowsBackground(vector_));
  bitmap_->OpenPicture();
  TraceAndWait();
  ExpectTopLeftQuadrant(bitmap_);
  ExpectTopLeftQuadrant(vector_);
}

// Paints count how often the window could repaint.
class PaintProbe : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST_F(ViewsTest, ALongTraceShowsItsProgressAndLetsTheWindowRepaint) {
  // A picture with plenty to trace: a field of small dots.
  QImage dots(1200, 1200, QImage::Format_RGB32);
  dots.fill(Qt::white);
  for (int y = 2; y < 1200; y += 6) {
    for (int x = 2 + (y / 6) % 3; x < 1200; x += 6) {
      for (int d = 0; d < 9; ++d) dots.setPixel(x + d % 3, y + d / 3, qRgb(0, 0, 0));
    }
  }
  const std::string picture = folder_.File("dots.png");
  ASSERT_TRUE(dots.save(QString::fromStdString(picture)));
  Answer({picture});
  bitmap_->OpenPicture();

  auto* probe = new PaintProbe;
  probe->setMinimumSize(20, 20);
  window_->layout()->addWidget(probe);
  ASSERT_TRUE(QTest::qWaitFor([probe] { return probe->paints > 0; }));

  std::vector<QString> progress;
  int paints_before = -1;
  QObject::connect(vector_, &VectorView::Status, [&](const QString& text) {
    if (!text.startsWith(QStringLiteral("Tracing dots.png ")) || !text.endsWith(QStringLiteral(" %"))) return;
    if (progress.empty()) {
      // Something in the window asks to be repainted while the trace runs.
      paints_before = probe->paints;
      probe->update();
    }
    progress.push_back(text);
  });
  SetTraceProgressDelayForTesting(0);
  TraceAndWait();
  SetTraceProgressDelayForTesting(500);

  ASSERT_FALSE(progress.empty()) << "no progress was shown";
  EXPECT_TRUE(progress.front().endsWith(QStringLiteral(" %")));
  EXPECT_GT(probe->paints, paints_before) << "the window did not repaint during the trace";
  EXPECT_TRUE(status_.startsWith(QStringLiteral("Traced "))) << status_.toStdString();
}

TEST_F(ViewsTest, WithoutAPictureTraceAndExportOnlySaySo) {
  Answer({folder_.File("never.pdf")});
  TraceAndWait();
  EXPECT_TRUE(status_.startsWith(QStringLiteral("Open a picture first")));
  status_.clear();
  vector_->ExportPdf();
  EXPECT_TRUE(status_.startsWith(QStringLiteral("Open a picture first")));
  EXPECT_EQ(requests_, 0);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("never.pdf")));
  EXPECT_TRUE(ShowsBackground(vector_));
}

TEST_F(ViewsTest, ExportRightAfterLoadingWritesTheOutlinesAndLeavesTheRasterAlone) {
  Answer({WidePicture()});
  bitmap_->OpenPicture();

  // Without a Trace first.
  Answer({folder_.File("outlines")});
  vector_->ExportPdf();
  const std::string pdf = folder_.File("outlines.pdf");
  ASSERT_TRUE(std::filesystem::exists(pdf)) << status_.toStdString();
  EXPECT_EQ(status_, QStringLiteral("Exported the outlines to %1").arg(QString::fromStdString(pdf)));
  const QImage page = RenderPdf(pdf, folder_.File("page"));
  ASSERT_FALSE(page.isNull()) << "pdftocairo could not render the export";
  ASSERT_EQ(page.size(), QSize(300, 100));
  EXPECT_TRUE(IsBlack(page.pixel(75, 25)));
  EXPECT_TRUE(IsWhite(page.pixel(225, 25)));
  EXPECT_TRUE(IsWhite(page.pixel(75, 75)));

  // After a Trace, an export leaves the shown raster byte for byte.
  TraceAndWait();
  const TraceRaster& raster = vector_->Raster();
  const std::vector<unsigned char> before(raster.pixels, raster.pixels + raster.stride * raster.height);
  const QImage shown = Shot(vector_);
  Answer({folder_.File("again.svg")});
  vector_->ExportSvg();
  EXPECT_TRUE(std::filesystem::exists(folder_.File("again.svg")));
  ASSERT_TRUE(vector_->Raster().HasPixels());
  EXPECT_EQ(std::memcmp(before.data(), vector_->Raster().pixels, before.size()), 0);
  EXPECT_EQ(Shot(vector_), shown);
}

TEST_F(ViewsTest, AnExportReusesTheShownTraceOnlyWhileItsBitmapStays) {
  Answer({WidePicture("a.ppm"), folder_.Write("b.ppm", PpmWithBlackBox(300, 100, 150, 50, 300, 100))});
  bitmap_->OpenPicture();
  TraceAndWait();
  ASSERT_NE(vector_->KeptTrace(), nullptr);

  // The screen still shows picture a's trace, but the export is of b.
  bitmap_->OpenPicture();
  EXPECT_EQ(vector_->KeptTrace(), nullptr);
  Answer({folder_.File("b.pdf")});
  vector_->ExportPdf();
  const QImage page = RenderPdf(folder_.File("b.pdf"), folder_.File("b-page"));
  ASSERT_FALSE(page.isNull()) << "pdftocairo could not render the export";
  EXPECT_TRUE(IsWhite(page.pixel(75, 25)));
  EXPECT_TRUE(IsBlack(page.pixel(225, 75)));

  TraceAndWait();
  EXPECT_NE(vector_->KeptTrace(), nullptr);
  window_->hide();
  EXPECT_EQ(vector_->KeptTrace(), nullptr);
}

TEST_F(ViewsTest, AnExportThatCannotBeWrittenSaysWhyAndWritesNothing) {
  Answer({WidePicture()});
  bitmap_->OpenPicture();
  const std::string missing = folder_.File("gone") + "/out.eps";
  Answer({missing});
  vector_->ExportEps();
  ASSERT_EQ(failures_.size(), 1U);
  EXPECT_TRUE(failures_[0].contains(QStringLiteral("folder does not exist"))) << failures_[0].toStdString();
  EXPECT_EQ(status_, failures_[0]);
  EXPECT_FALSE(std::filesystem::exists(folder_.File("gone")));

  // Cancelling writes nothing, shows no box, and the line no longer tells
  // the failure as if it were the answer to this command.
  failures_.clear();
  Answer({""});
  vector_->ExportPdf();
  EXPECT_TRUE(failures_.empty());
  EXPECT_EQ(status_, QStringLiteral("Nothing was exported"));
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
    names.insert(entry.path().filename().string());
  }
  // The picture, and the folder behind "t:" with the picture's conversion.
  EXPECT_EQ(names, (std::set<std::string>{"base", "wide.ppm"}));
}

TEST_F(ViewsTest, EachExportAsksWithItsOwnTitlePatternAndSuffix) {
  Answer({WidePicture()});
  bitmap_->OpenPicture();
  std::vector<std::string> asked;
  on_request_ = [&asked](QFileDialog& dialog) {
    asked.push_back(dialog.windowTitle().toStdString() + "|" + dialog.nameFilters().join(u';').toStdString() +
                    "|" + dialog.defaultSuffix().toStdString() + "|" +
                    (dialog.acceptMode() == QFileDialog::AcceptSave ? "save" : "open"));
  };
  Answer({"", "", ""});
  vector_->ExportPdf();
  vector_->ExportSvg();
  vector_->ExportEps();
  EXPECT_EQ(asked, (std::vector<std::string>{
                       "Export as pdf...|*.PDF;All files (*)|pdf|save",
                       "Export as svg...|*.SVG;All files (*)|svg|save",
                       "Export as eps...|*.EPS *.EPSF *.EPSI;All files (*)|eps|save",
                   }));
}

TEST_F(ViewsTest, TheBusyPointerIsOnWhileAskingAndOffAfterEveryCommand) {
  // Busy over the window that waits, the normal pointer over the dialog
  // the user works in.
  QWidget* window = bitmap_->window();
  int asked_while_not_busy = 0;
  int dialogs_not_normal = 0;
  on_request_ = [&](QFileDialog& dialog) {
    if (window->cursor().shape() != Qt::WaitCursor) ++asked_while_not_busy;
    if (QApplication::overrideCursor() != nullptr || dialog.cursor().shape() != Qt::ArrowCursor)
      ++dialogs_not_normal;
  };
  Answer({WidePicture(), "", folder_.File("x.pdf"), ""});
  bitmap_->OpenPicture();
  bitmap_->OpenPicture();
  vector_->ExportPdf();
  vector_->ExportPdf();
  EXPECT_EQ(requests_, 4);
  EXPECT_EQ(asked_while_not_busy, 0);
  EXPECT_EQ(dialogs_not_normal, 0);
  EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
}  // namespace quillform
