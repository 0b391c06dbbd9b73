// SPDX-License-Identifier: GPL-3.0-or-later
// Zoom and pan of the two views, on a screen of twice the pixel density
// (its own main): the outlines are drawn at the device's pixels, as sharp
// at every zoom as the screen allows; the picture shows its pixels as
// blocks when zoomed in; the two views move together.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/ScratchDir.h"
#include "trace/ColourTrace.h"
#include "trace/Potrace.h"
#include "ui/BitmapView.h"
#include "ui/VectorView.h"
#include "ui/ViewLink.h"

namespace quillform {
namespace {

// The link's geometry, worked by hand: a 100 x 50 picture in a 200 x 100
// view whose inner rectangle starts at (10, 20).
TEST(ViewLinkTest, PlacesZoomsAndClampsThePicture) {
  const QRect inner(10, 20, 200, 100);
  const QSize picture(100, 50);
  ViewLink link;
  EXPECT_EQ(link.PictureRect(inner, picture), QRectF(inner)) << "fitted: stretched over the view";
  EXPECT_TRUE(link.PictureRect(inner, QSize()).isEmpty());

  link.ActualSize(inner, picture);  // smaller than the view: centred
  EXPECT_EQ(link.PictureRect(inner, picture), QRectF(60, 45, 100, 50));

  // From the fitted view the zoom starts from its smaller stretch (2 here),
  // and the picture point under the anchor stays there.
  link.Fit();
  link.ZoomBy(2.0, inner, picture, QPointF(60, 45));  // picture point (25, 12.5)
  ASSERT_FALSE(link.Fitted());
  EXPECT_DOUBLE_EQ(link.Zoom(), 4.0);
  const QRectF zoomed = link.PictureRect(inner, picture);
  EXPECT_EQ(zoomed.size(), QSizeF(400, 200));
  EXPECT_DOUBLE_EQ(zoomed.left() + 25 * 4.0, 60.0);
  EXPECT_DOUBLE_EQ(zoomed.top() + 12.5 * 4.0, 45.0);

  // Moved no further than the picture's edges, either way.
  struct Pan {
    QPointF delta;
    QRectF expected;
  };
  const std::vector<Pan> pans{
      {{1000, 1000}, QRectF(10, 20, 400, 200)},       // dragged right and down: the top-left corner
      {{-1000, -1000}, QRectF(-190, -80, 400, 200)},  // the bottom-right corner
      {{50, 0}, QRectF(-140, -80, 400, 200)},
  };
  for (const Pan& pan : pans) {
    link.PanBy(pan.delta, inner, picture);
    EXPECT_EQ(link.PictureRect(inner, picture), pan.expected) << pan.delta.x() << ", " << pan.delta.y();
  }
  link.ScrollTo(QPointF(0, 100), inner, picture);  // the scroll bars' offsets
  EXPECT_EQ(link.PictureRect(inner, picture), QRectF(10, -80, 400, 200));

  link.ZoomBy(1e9, inner, picture, QPointF(60, 45));
  EXPECT_DOUBLE_EQ(link.Zoom(), kMaxZoom);
  link.ZoomBy(1e-9, inner, picture, QPointF(60, 45));
  EXPECT_DOUBLE_EQ(link.Zoom(), kMinZoom);
}

constexpr int kSide = 240;  // logical pixels: 480 device pixels

// A raw PPM of width x height: black in columns [0, black_columns), white to the right.
std::string PpmBlackLeft(int width, int height, int black_columns) {
  std::string ppm = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) ppm.append(3, x < black_columns ? '\0' : '\xff');
  }
  return ppm;
}

class ZoomedViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    auto* row = new QHBoxLayout(window_.get());
    bitmap_ = new BitmapView;
    vector_ = new VectorView;
    for (ViewArea* view : {static_cast<ViewArea*>(bitmap_), static_cast<ViewArea*>(vector_)}) {
      view->setFixedSize(kSide, kSide);
      view->SetLink(&link_);
      row->addWidget(view);
    }
    VectorViewObject = vector_;
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_DOUBLE_EQ(window_->devicePixelRatioF(), 2.0);
  }
  void TearDown() override {
    VectorViewObject = nullptr;
    window_.reset();
  }

  // A picture of 31 x 20 pixels, its left 15 columns black: the edge falls
  // between device pixels at every zoom used here.
  void OpenAndTrace() {
    bitmap_->OpenPath(folder_.Write("edge.ppm", PpmBlackLeft(31, 20, 15)));
    TraceAndWait();
    ASSERT_NE(vector_->KeptTrace(), nullptr);
  }

  // Traces in the background and waits until the outlines are shown.
  void TraceAndWait() {
    vector_->Trace();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !vector_->Tracing(); }, 60000));
  }

  // The view's inner rectangle (beside its scroll bars) as the screen shows
  // it, in device pixels.
  static QImage Shot(ViewArea* view) {
    QImage shot = view->grab(view->InnerRect()).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shot.width(), 2 * view->InnerRect().width());
    return shot;
  }

  // Pixels neither black nor white along the middle row: the width of the edges.
  static int GreyAcross(const QImage& shot) {
    int grey = 0;
    const int y = shot.height() / 2;
    for (int x = 0; x < shot.width(); ++x) {
      const int g = qGray(shot.pixel(x, y));
      if (g > 24 && g < 232) ++grey;
    }
    return grey;
  }

  test::ScratchDir folder_;
  ViewLink link_;
  std::unique_ptr<QWidget> window_;
  BitmapView* bitmap_ = nullptr;
  VectorView* vector_ = nullptr;
};

// A picture-sized raster stretched 15 times would smear the edge over a
// dozen device pixels; drawn at the device's pixels it takes one or two.
TEST_F(ZoomedViewsTest, OutlinesAreSharpAtTheDevicesPixelsAtEveryZoom) {
  OpenAndTrace();
  const QRect inner = vector_->InnerRect();
  const QPointF middle = QRectF(inner).center();
  for (const double factor : {1.0, 3.0, 5.0}) {
    if (factor > 1.0) link_.ZoomBy(factor, inner, vector_->PictureSize(), middle);
    QApplication::processEvents();
    const QImage shot = Shot(vector_);
    EXPECT_GE(GreyAcross(shot), 0);
    EXPECT_LE(GreyAcross(shot), 2) << "zoom " << link_.Zoom() << (link_.Fitted() ? " (fitted)" : "");
    // Black on the left of the edge, white on its right, in the middle row.
    EXPECT_LT(qGray(shot.pixel(2, shot.height() / 2)), 24);
    EXPECT_GT(qGray(shot.pixel(shot.width() - 30, shot.height() / 2)), 232);
  }
  // Zoomed in, the picture's own pixels are blocks: no smoothing across the edge.
  EXPECT_EQ(GreyAcross(Shot(bitmap_)), 0);
}

// The overlay lays the outlines in colour over the picture, where they lie.
TEST_F(ZoomedViewsTest, TheOverlayTintsTheOutlinesOverThePicture) {
  OpenAndTrace();
  link_.SetOverlay(true);
  for (const double factor : {1.0, 1.5}) {
    if (factor > 1.0) link_.ZoomBy(factor, bitmap_->InnerRect(), bitmap_->PictureSize(), QPointF(0, 0));
    QApplication::processEvents();
    const QImage shot = Shot(bitmap_);
    const int y = shot.height() / 2;
    for (const int x : {4, shot.width() / 4}) {  // inside the black part
      const QColor c = shot.pixelColor(x, y);
      EXPECT_GT(c.red(), c.green() + 60) << x << " at zoom factor " << factor;
    }
    EXPECT_EQ(shot.pixelColor(shot.width() - 4, y), QColor(Qt::white));
  }
  const QImage vector_shot = Shot(vector_);  // the vector view stays black on white
  EXPECT_LT(qGray(vector_shot.pixel(4, vector_shot.height() / 2)), 24);

  // Another picture of the same size: the old trace is not laid over it.
  bitmap_->OpenPath(folder_.Write("other.ppm", PpmBlackLeft(31, 20, 15)));
  QApplication::processEvents();
  const QImage other = Shot(bitmap_);
  const QColor c = other.pixelColor(4, other.height() / 2);
  EXPECT_LT(c.red(), 24) << "the picture's own black, untinted";
}

// A grid of boxes 8 pixels wide, 12 apart, every other one with a hole:
// shapes whose holes follow them.
bool InGridBox(int x, int y) {
  const int cx = x % 12;
  const int cy = y % 12;
  const bool box = cx >= 2 && cx < 10 && cy >= 2 && cy < 10;
  const bool hole = ((x / 12 + y / 12) % 2 == 0) && cx >= 4 && cx < 8 && cy >= 4 && cy < 8;
  return box && !hole;
}

// Leaving out the shapes outside a drawing changes no pixel of it: the
// drawing of the whole trace is the reference, at places where shapes cross
// the drawing's edges and the edges of the bands it is drawn in.
TEST_F(ZoomedViewsTest, DrawingPartOfTheTraceLeavesOutOnlyWhatLiesOutside) {
  // Boxes in a grid, every other one with a hole: shapes whose holes follow them.
  const int w = 96;
  const int h = 72;
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      ppm.append(3, InGridBox(x, y) ? '\0' : '\xff');
    }
  }
  bitmap_->OpenPath(folder_.Write("grid.ppm", ppm));
  TraceAndWait();
  const TraceOnShow shown = vector_->ShownTrace();
  ASSERT_NE(shown.trace, nullptr);
  const TraceIndex index(shown.trace);
  const struct {
    QPointF offset;
    double zoom;
  } places[] = {{{0, 0}, 5.0}, {{-131.5, -97.25}, 7.3}, {{-400, -10}, 11.0}, {{40, 30}, 2.0}};
  for (const auto& place : places) {
    for (const OutlineStyle style : {OutlineStyle::BlackOnWhite, OutlineStyle::Tinted}) {
      const QSize size(300, 420);  // tall enough to be drawn in several bands
      const QImage all = OutlineImage::Render(shown, size, place.offset, place.zoom, place.zoom, style);
      const QImage part =
          OutlineImage::Render(shown, size, place.offset, place.zoom, place.zoom, style, &index);
      ASSERT_FALSE(all.isNull());
      EXPECT_EQ(part.convertToFormat(QImage::Format_ARGB32), all.convertToFormat(QImage::Format_ARGB32))
          << "at " << place.offset.x() << ", " << place.offset.y() << " zoom " << place.zoom;
    }
  }
}

// The same for the layers of a colour trace: boxes of three colours, some
// with holes, on a coloured page.
TEST(ColourOutlineImage, DrawingPartOfTheLayersLeavesOutOnlyWhatLiesOutside) {
  const int w = 96;
  const int h = 72;
  QImage picture(w, h, QImage::Format_RGB32);
  const QRgb colours[] = {qRgb(200, 30, 30), qRgb(30, 40, 190), qRgb(20, 150, 40)};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      picture.setPixel(x, y, InGridBox(x, y) ? colours[(x / 12 + 2 * (y / 12)) % 3] : qRgb(250, 240, 200));
    }
  }
  const PotraceParamPtr params = DefaultTraceParams();
  ColourTrace trace;
  ASSERT_EQ(TraceInColour(picture, 4, *params, trace), 0);
  ASSERT_EQ(trace.layers.size(), 3U);
  ASSERT_FALSE(trace.pageTransparent);
  std::vector<TraceIndex> layers;
  for (const ColourLayer& layer : trace.layers) layers.emplace_back(layer.trace->state());
  TraceOnShow shown;
  shown.width = w;
  shown.height = h;
  shown.colour = &trace;
  const struct {
    QPointF offset;
    double zoom;
  } places[] = {{{0, 0}, 5.0}, {{-131.5, -97.25}, 7.3}, {{-400, -10}, 11.0}, {{40, 30}, 2.0}};
  for (const auto& place : places) {
    const QSize size(300, 420);  // tall enough to be drawn in several bands
    const QImage all =
        OutlineImage::Render(shown, size, place.offset, place.zoom, place.zoom, OutlineStyle::BlackOnWhite);
    const QImage part = OutlineImage::Render(shown, size, place.offset, place.zoom, place.zoom,
                                             OutlineStyle::BlackOnWhite, nullptr, {}, &layers);
    ASSERT_FALSE(all.isNull());
    // Cairo may rasterise a path of fewer shapes by another road: its edges
    // then differ by a level or so, never by a shape.
    int most = 0;
    for (int y = 0; y < all.height(); ++y) {
      for (int x = 0; x < all.width(); ++x) {
        const QRgb a = all.pixel(x, y);
        const QRgb b = part.pixel(x, y);
        most = std::max({most, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                         std::abs(qBlue(a) - qBlue(b))});
      }
    }
    EXPECT_LE(most, 4) << "at " << place.offset.x() << ", " << place.offset.y() << " zoom " << place.zoom;
  }
  // The page and the layers in their colours, where the picture has them.
  const QImage fitted = OutlineImage::Render(shown, QSize(w, h), {}, 1.0, 1.0, OutlineStyle::BlackOnWhite,
                                             nullptr, {}, &layers);
  for (const QPoint p : {QPoint(0, 0), QPoint(6 + 12, 3), QPoint(6, 6 + 12), QPoint(6 + 24, 3)}) {
    const QRgb want = picture.pixel(p);
    const QRgb got = fitted.pixel(p);
    EXPECT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) +
                  std::abs(qBlue(got) - qBlue(want)),
              12)
        << p.x() << "," << p.y();
  }
}

// Ctrl and the wheel zoom at the pointer: the picture point under it stays.
// The wheel alone scrolls a zoomed picture and leaves a fitted one alone.
TEST_F(ZoomedViewsTest, CtrlWheelZoomsAtThePointerAndTheWheelAloneScrolls) {
  OpenAndTrace();
  const auto wheel = [this](QPoint at, int notches, Qt::KeyboardModifiers keys) {
    QWheelEvent event(QPointF(at), QPointF(vector_->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, keys, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vector_, &event);
  };
  wheel(QPoint(100, 100), 3, Qt::NoModifier);
  EXPECT_TRUE(link_.Fitted());

  const QPoint at(100, 100);
  const QRect inner = vector_->InnerRect();
  const QRectF before = link_.PictureRect(inner, vector_->PictureSize());
  const QPointF point((at.x() - before.left()) / before.width(), (at.y() - before.top()) / before.height());
  wheel(at, 2, Qt::ControlModifier);
  ASSERT_FALSE(link_.Fitted());
  EXPECT_NEAR(link_.Zoom(), std::min(inner.width() / 31.0, inner.height() / 20.0) * kZoomStep * kZoomStep,
              1e-9);
  // Measured against the rectangle the zoom was made in: scroll bars may have come since.
  const QRectF after = link_.PictureRect(inner, vector_->PictureSize());
  EXPECT_NEAR(after.left() + point.x() * after.width(), at.x(), 1e-6);
  EXPECT_NEAR(after.top() + point.y() * after.height(), at.y(), 1e-6);

  const QPointF centre = link_.Centre();
  wheel(at, -1, Qt::NoModifier);  // towards the user: further down the picture
  EXPECT_GT(link_.Centre().y(), centre.y());
  EXPECT_EQ(link_.Centre().x(), centre.x());
}

// Zoomed, the two views show the same part of the picture, and a drag or a
// scroll bar in one moves both.
// A picture smaller than the view at 100 %: both views show their ground
// around it, the vector view no white page beyond the picture's.
TEST_F(ZoomedViewsTest, AroundASmallPictureBothViewsShowTheirGround) {
  OpenAndTrace();
  link_.ActualSize(vector_->InnerRect(), vector_->PictureSize());
  QApplication::processEvents();
  const QImage vector = Shot(vector_);
  const QImage bitmap = Shot(bitmap_);
  ASSERT_EQ(vector.size(), bitmap.size());
  EXPECT_EQ(vector.pixel(1, 1), bitmap.pixel(1, 1));
  EXPECT_NE(qGray(vector.pixel(1, 1)), 255);
  // The page itself is still white right of the edge, black left of it.
  const QPoint middle(vector.width() / 2, vector.height() / 2);
  EXPECT_GT(qGray(vector.pixel(middle + QPoint(8, 0))), 232);
  EXPECT_LT(qGray(vector.pixel(middle - QPoint(8, 0))), 24);
}

TEST_F(ZoomedViewsTest, BothViewsShowTheSamePartAndMoveTogether) {
  OpenAndTrace();
  link_.ZoomBy(1.5, bitmap_->InnerRect(), bitmap_->PictureSize(), QPointF(0, 0));
  QApplication::processEvents();
  const auto edge_column = [](const QImage& shot) {
    const int y = shot.height() / 2;
    for (int x = 0; x < shot.width(); ++x) {
      if (qGray(shot.pixel(x, y)) > 128) return x;
    }
    return -1;
  };
  const int before = edge_column(Shot(bitmap_));
  ASSERT_GT(before, 0);
  EXPECT_NEAR(edge_column(Shot(vector_)), before, 2);

  // A drag in the bitmap view moves the picture with the pointer, in both views.
  ASSERT_GT(before, 2 * 30);
  QTest::mousePress(bitmap_, Qt::LeftButton, {}, QPoint(200, 100));
  QTest::mouseMove(bitmap_, QPoint(170, 100));
  QTest::mouseRelease(bitmap_, Qt::LeftButton, {}, QPoint(170, 100));
  QApplication::processEvents();
  const int dragged = edge_column(Shot(bitmap_));
  EXPECT_NEAR(dragged, before - 2 * 30, 2);
  EXPECT_NEAR(edge_column(Shot(vector_)), dragged, 2);

  // The vector view's scroll bar moves the bitmap view.
  auto* bar = vector_->findChildren<QScrollBar*>().front();
  ASSERT_EQ(bar->orientation(), Qt::Horizontal);
  ASSERT_TRUE(bar->isVisible());
  bar->setValue(0);
  QApplication::processEvents();
  EXPECT_EQ(bitmap_->findChildren<QScrollBar*>().front()->value(), 0);
  // At the left end the edge is 15 picture pixels from the view's left side.
  const double at_left = 15 * link_.Zoom() * 2;
  EXPECT_NEAR(edge_column(Shot(bitmap_)), at_left, 2);
  EXPECT_NEAR(edge_column(Shot(vector_)), at_left, 2);

  link_.Fit();  // fitted: nothing to scroll
  QApplication::processEvents();
  for (QScrollBar* scroll : vector_->findChildren<QScrollBar*>()) EXPECT_FALSE(scroll->isVisible());
}

}  // namespace
}  // namespace quillform

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QT_SCALE_FACTOR", "2", 1);
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
