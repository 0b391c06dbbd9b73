// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ViewArea.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPainter>
#include <QShowEvent>

#include "util/Translations.h"

namespace quillform {

ViewArea::ViewArea(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::NoFrame);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  ApplySizeLimits();
}

QSize ViewArea::PlainMinimumSize() const {
  const int frame = 2 * frameWidth();
  return {frame, frame};
}

QSize ViewArea::PlainDefaultSize() const {
  return PlainMinimumSize();
}

QSize ViewArea::PlainMaximumSize() const {
  return PlainMinimumSize();
}

QSize ViewArea::sizeHint() const {
  return PlainDefaultSize() + QSize(kViewDefaultExtra, kViewDefaultExtra);
}

QSize ViewArea::minimumSizeHint() const {
  return PlainMinimumSize() + QSize(kViewMinExtra, kViewMinExtra);
}

void ViewArea::ApplySizeLimits() {
  setMinimumSize(minimumSizeHint());
  setMaximumSize(PlainMaximumSize() + QSize(kViewMaxExtra, kViewMaxExtra));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ViewArea::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);  // the frame; Qt has filled the background
  if (picture_.IsEmpty()) return;
  QPainter painter(this);
  picture_.Draw(painter, contentsRect());
}

void ViewArea::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) Setup();
  QFrame::showEvent(event);
}

void ViewArea::hideEvent(QHideEvent* event) {
  if (!event->spontaneous()) Cleanup();
  QFrame::hideEvent(event);
}

QString PixelSizeText(int width, int height) {
  const QLocale numbers = MessageLocale();
  return QCoreApplication::translate("quillform::ViewArea", "%1 × %2 pixels")
      .arg(numbers.toString(width), numbers.toString(height));
}

}  // namespace quillform
