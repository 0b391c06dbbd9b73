#include "ui/ViewArea.h"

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

QSize ViewArea::PlainDefaultSize() const { return PlainMinimumSize(); }

QSize ViewArea::PlainMaximumSize() const { return PlainMinimumSize(); }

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

}  // namespace quillform
