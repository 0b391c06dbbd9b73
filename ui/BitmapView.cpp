// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/BitmapView.h"
#include "ui/TestSeams.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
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

void BitmapView::Cleanup() {
  ViewArea::Cleanup();
  raster_.Reset();
}

}  // namespace quillform
