// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/BitmapView.h"
#include "ui/TestSeams.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "picture/PictureResult.h"
#include "ui/BusyPointer.h"
#include "ui/RequestFile.h"
#include "ui/VectorView.h"

namespace quillform {

namespace {

int g_live = 0;
int g_preview_side = 0;  // set by the tests only

constexpr char kOpenTitle[] = QT_TRANSLATE_NOOP("RequestFile", "Open...");
constexpr char kPicturePattern[] = "#?.(PPM|PNG|JPG|IFF|ILBM|GIF|BMP)";

}  // namespace

void SetPreviewSideForTesting(int side) {
  g_preview_side = side;
}

BitmapView::BitmapView(QWidget* parent) : ViewArea(parent) {
  setObjectName(QStringLiteral("BitmapView"));
  ++g_live;
}

BitmapView::~BitmapView() {
  --g_live;
}

int BitmapView::LiveCount() {
  return g_live;
}

void BitmapView::OpenPicture() {
  BusyPointer busy(this);
  const int answer = RequestFile(kOpenTitle, 0, kPicturePattern, kRamDrawer);
  if (answer != kRequestAccepted) {
    // The line answers this command, not an earlier one.
    emit Status(answer == kRequestNoFile ? tr("No picture was opened") : RequesterMissingText());
    return;
  }
  OpenPath(CurrentPath);
}

void BitmapView::OpenPictureFile(const std::string& path) {
  BusyPointer busy(this);
  OpenPath(path);
}

int BitmapView::PreviewSide() const {
  if (g_preview_side > 0) return g_preview_side;
  // Twice the screen's longer side: more than the view can ever show, so the
  // preview looks as sharp as the picture, while a scan of any size fits.
  const QScreen* where = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  if (where == nullptr) return kDefaultPreviewSide;
  const QSize pixels = where->size() * where->devicePixelRatio();
  return std::max(kDefaultPreviewSide / 2, 2 * std::max(pixels.width(), pixels.height()));
}

void BitmapView::OpenPath(const std::string& path) {
  ++decodes_;
  LoadOutcome load;
  int shown = kPictureOk;
  std::string said;
  {
    // One decoding for both: the raster is made from the picture the vector
    // view's conversion decodes (reduced on a second core while the
    // conversion writes it). Nothing on this thread touches the raster
    // until Finish, and no event is handled meanwhile.
    DisplayFromConversion display(path, raster_, PreviewSide());
    if (VectorViewObject != nullptr) load = VectorViewObject->LoadPicture(path, &display);
    shown = display.Finish();
    said = display.Said();
  }
  zoomed_ = QImage();  // of the picture being replaced
  // A new picture is first seen whole, in both views.
  if (load.loaded) Link().Fit();
  // A picture that could not be decoded leaves the raster, and so what is
  // shown, as it was, unless the raster had to go.
  if (shown == kPictureOk || raster_.empty()) {
    ShowPicture(shown == kPictureOk ? HeldImage(raster_.pixels.get(), raster_.stride(), raster_.width,
                                                raster_.height, PixelLayout::ArgbBytes)
                                    : QImage());
  }
  // The raster is ready and the vector view has its bitmap before this view
  // redraws.
  update();

  const QString name = NameForDisplay(std::filesystem::path(path).filename().native());
  if (!load.loaded) {
    emit Status(tr("Could not open %1: %2").arg(name, load.problem));
    return;
  }
  RememberPictureFolder(path);
  emit PictureOpened(name);
  QString text = name + QStringLiteral(": ") + PixelSizeText(load.width, load.height);
  if (load.cut_short) text += tr("; the file is cut short, the missing part is white");
  if (shown != kPictureOk) {
    text += tr("; it cannot be shown here: %1").arg(QString::fromStdString(PictureResultMessage(shown)));
    if (!said.empty()) text += QStringLiteral(" (%1)").arg(QString::fromStdString(said));
  } else if (raster_.width < raster_.source_width || raster_.height < raster_.source_height) {
    text += tr("; shown reduced to %1, traced in full").arg(PixelSizeText(raster_.width, raster_.height));
  }
  emit Status(text);
}

QSize BitmapView::PictureSize() const {
  if (Picture().IsEmpty() || raster_.empty()) return {};
  return {raster_.source_width, raster_.source_height};
}

void BitmapView::DrawContent(QPainter& painter, const QRect& inner, const QRectF& picture) {
  if (Link().Fitted()) {
    Picture().Draw(painter, inner);
  } else {
    // Zoomed: the part on show is drawn once for each zoom and place; every
    // other repaint is one unscaled blit of it.
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const QRect device = QRectF(picture.intersected(QRectF(inner)).topLeft() * ratio,
                                picture.intersected(QRectF(inner)).bottomRight() * ratio)
                             .toAlignedRect()
                             .intersected(QRect(inner.topLeft() * ratio, inner.size() * ratio));
    if (device.isEmpty()) return;
    if (zoomed_.isNull() || zoomed_at_ != device || zoomed_picture_ != picture ||
        zoomed_.devicePixelRatio() != ratio) {
      // The memory of the last part is drawn over when it is of this size.
      if (zoomed_.size() != device.size())
        zoomed_ = QImage(device.size(), QImage::Format_ARGB32_Premultiplied);
      zoomed_.fill(Qt::transparent);
      zoomed_.setDevicePixelRatio(ratio);
      QPainter part(&zoomed_);
      part.translate(-QPointF(device.topLeft()) / ratio);
      DrawZoomed(part, inner, picture);
      part.end();
      zoomed_at_ = device;
      zoomed_picture_ = picture;
    }
    painter.drawImage(QPointF(device.topLeft()) / ratio, zoomed_);
  }
  // Only a trace of this picture is laid over it; the vector view may still
  // show the trace of an earlier one.
  if (Link().Overlay() && VectorViewObject != nullptr && VectorViewObject->KeptTrace() != nullptr) {
    const TraceOnShow shown = VectorViewObject->ShownTrace();
    if (shown.PictureSize() == PictureSize())
      overlay_.Draw(painter, shown, inner, picture, OutlineStyle::Tinted);
  }
}

void BitmapView::DrawZoomed(QPainter& painter, const QRect& inner, const QRectF& picture) const {
  const QImage& held = Picture().Held();
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  if (held.width() < raster_.width && picture.width() * ratio >= raster_.width / 2.0) {
    // Zoomed in beyond what the held copy resolves: the visible part of the
    // raster itself, which is no larger than a few times the view.
    const QRectF shown = picture.intersected(QRectF(inner));
    const double sx = raster_.width / picture.width();
    const double sy = raster_.height / picture.height();
    const int x0 =
        std::clamp(static_cast<int>(std::floor((shown.left() - picture.left()) * sx)), 0, raster_.width);
    const int x1 =
        std::clamp(static_cast<int>(std::ceil((shown.right() - picture.left()) * sx)), x0, raster_.width);
    const int y0 =
        std::clamp(static_cast<int>(std::floor((shown.top() - picture.top()) * sy)), 0, raster_.height);
    const int y1 =
        std::clamp(static_cast<int>(std::ceil((shown.bottom() - picture.top()) * sy)), y0, raster_.height);
    if (x1 > x0 && y1 > y0) {
      const QImage part =
          HeldImage(raster_.pixels.get() + std::ptrdiff_t{y0} * raster_.stride() + std::ptrdiff_t{x0} * 4,
                    raster_.stride(), x1 - x0, y1 - y0, PixelLayout::ArgbBytes, std::max(x1 - x0, y1 - y0));
      DrawImagePart(
          painter, part, inner,
          QRectF(picture.left() + x0 / sx, picture.top() + y0 / sy, (x1 - x0) / sx, (y1 - y0) / sy));
    }
  } else {
    Picture().DrawPart(painter, inner, picture);
  }
}

void BitmapView::Cleanup() {
  overlay_.Clear();
  zoomed_ = QImage();
  ViewArea::Cleanup();
  raster_.Reset();
}

}  // namespace quillform
