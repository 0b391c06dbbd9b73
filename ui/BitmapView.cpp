#include "ui/BitmapView.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>
#include <QShowEvent>

#include <thread>

#include "picture/PictureResult.h"
#include "ui/BusyPointer.h"
#include "ui/RequestFile.h"
#include "ui/VectorView.h"

namespace quillform {

namespace {

int g_live = 0;

constexpr char kOpenTitle[] = "Open...";
constexpr char kPicturePattern[] = "#?.(PPM|PNG|JPG|IFF|ILBM|GIF|BMP)";

QString SizeText(int width, int height) {
  const QLocale english(QLocale::English);
  return english.toString(width) + QStringLiteral(u" × ") + english.toString(height) +
         QStringLiteral(" pixels");
}

}  // namespace

BitmapView::BitmapView(QWidget* parent) : ViewArea(parent) {
  setObjectName(QStringLiteral("BitmapView"));
  ++g_live;
}

BitmapView::~BitmapView() { --g_live; }

int BitmapView::LiveCount() { return g_live; }

void BitmapView::OpenPicture() {
  BusyPointer busy;
  if (RequestFile(kOpenTitle, 0, kPicturePattern, kRamDrawer) != kRequestAccepted) return;
  OpenPath(CurrentPath);
}

void BitmapView::OpenPictureFile(const QString& path) {
  BusyPointer busy;
  OpenPath(QFile::encodeName(path).toStdString());
}

void BitmapView::OpenPath(const std::string& path) {
  ++decodes_;
  LoadOutcome load;
  // The two decodings are independent: the display's runs on a second core
  // while the vector view converts and reads the same file here. Nothing on
  // this thread touches the raster until the worker is joined, and no event
  // is handled meanwhile.
  QImage held;
  {
    std::jthread display([this, &path, &held] {
      DecodeDisplayRaster(path.c_str(), raster_);
      held = HeldImage(raster_.pixels.get(), raster_.stride(), raster_.width, raster_.height,
                       PixelLayout::ArgbBytes);
    });
    if (VectorViewObject != nullptr) load = VectorViewObject->LoadPicture(path);
  }
  // The vector view has its bitmap before this view redraws.
  picture_.Set(std::move(held));
  update();

  const QString name = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).fileName();
  if (!load.loaded) {
    emit Status(QStringLiteral("Could not open %1: %2").arg(name, load.problem));
    return;
  }
  QString text = name + QStringLiteral(": ") + SizeText(load.width, load.height);
  if (load.cut_short) text += QStringLiteral("; the file is cut short, the missing part is white");
  emit Status(text);
}

void BitmapView::paintEvent(QPaintEvent* event) {
  ViewArea::paintEvent(event);  // the frame; the background is filled by Qt
  if (raster_.empty()) return;
  QPainter painter(this);
  picture_.Draw(painter, contentsRect());
}

void BitmapView::showEvent(QShowEvent* event) { ViewArea::showEvent(event); }

void BitmapView::hideEvent(QHideEvent* event) {
  // Only the program hiding the view is Cleanup; minimising is not.
  if (!event->spontaneous()) Cleanup();
  ViewArea::hideEvent(event);
}

void BitmapView::Cleanup() {
  picture_.Clear();
  raster_.Reset();
}

}  // namespace quillform
