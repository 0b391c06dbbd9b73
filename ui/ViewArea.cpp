// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ViewArea.h"

#include <QCoreApplication>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QWheelEvent>

#include <cmath>

#include "util/Translations.h"

namespace quillform {

// Turns wheel, drag and scroll bar input into calls on a ViewLink, which holds the zoom and the
// position, and paints the picture where that link places it. The link answers a change with its
// Changed signal, and LinkChanged then sets up the bars, the pointer and a redraw; the input
// handlers therefore do not repaint by themselves. paintEvent asks the link for the picture's
// rectangle and hands it to DrawContent, which a view may override. The constructor connects the
// view's own link, so everything works the same before and after SetLink.
ViewArea::ViewArea(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::NoFrame);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  across_ = new QScrollBar(Qt::Horizontal, this);
  down_ = new QScrollBar(Qt::Vertical, this);
  across_->hide();
  down_->hide();
  connect(across_, &QScrollBar::valueChanged, this, &ViewArea::ScrollBarMoved);
  connect(down_, &QScrollBar::valueChanged, this, &ViewArea::ScrollBarMoved);
  connect(&own_link_, &ViewLink::Changed, this, &ViewArea::LinkChanged);
  connect(&own_link_, &ViewLink::TraceChanged, this, qOverload<>(&ViewArea::update));
  ApplySizeLimits();
}

void ViewArea::SetLink(ViewLink* link) {
  if (link == nullptr || link == link_) return;
  // Cuts every connection from the old link to this view; otherwise changes there would still run
  // LinkChanged here.
  disconnect(link_, nullptr, this, nullptr);
  link_ = link;
  connect(link_, &ViewLink::Changed, this, &ViewArea::LinkChanged);
  connect(link_, &ViewLink::TraceChanged, this, qOverload<>(&ViewArea::update));
  LinkChanged();
}

// The bars are tested with isHidden, which tells whether the bar itself was hidden. isVisible
// would also be false while the window is not yet on the screen, and the bar's room would then not
// be taken off.
QRect ViewArea::InnerRect() const {
  QRect inner = contentsRect();
  if (!down_->isHidden()) inner.setRight(inner.right() - down_->sizeHint().width());
  if (!across_->isHidden()) inner.setBottom(inner.bottom() - across_->sizeHint().height());
  return inner;
}

void ViewArea::LinkChanged() {
  const QSize picture = PictureSize();
  const bool zoomed = !link_->Fitted() && !picture.isEmpty();
  // A bar is needed where the zoomed picture is longer than the view; one
  // bar takes room from the other direction, so the test is made twice.
  placing_bars_ = true;
  const QRect all = contentsRect();
  bool wide = false;
  bool tall = false;
  if (zoomed) {
    const double w = picture.width() * link_->Zoom();
    const double h = picture.height() * link_->Zoom();
    const int bar_across = across_->sizeHint().height();
    const int bar_down = down_->sizeHint().width();
    // Example: a view of 200 x 100, bars 15 thick and a zoomed picture of 195 x 150. The first
    // pass finds only tall (150 > 100.5); the second finds wide as well, since 195 > 200 - 15 +
    // 0.5. The half pixel keeps rounding from bringing up a bar.
    for (int pass = 0; pass < 2; ++pass) {
      wide = w > all.width() - (tall ? bar_down : 0) + 0.5;
      tall = h > all.height() - (wide ? bar_across : 0) + 0.5;
    }
  }
  across_->setVisible(wide);
  down_->setVisible(tall);
  const QRect inner = InnerRect();
  if (wide)
    across_->setGeometry(all.left(), inner.bottom() + 1, inner.width(), all.bottom() - inner.bottom());
  if (tall) down_->setGeometry(inner.right() + 1, all.top(), all.right() - inner.right(), inner.height());
  if (zoomed) {
    const QRectF at = link_->PictureRect(inner, picture);
    // The range is what does not fit: a picture 1000 wide in an inner width of 300 gives 0 to 700.
    // The value is how far the picture's left edge lies outside the view, the same offset that
    // ScrollTo takes back.
    across_->setRange(0, std::max(0, static_cast<int>(std::lround(at.width())) - inner.width()));
    across_->setPageStep(inner.width());
    across_->setSingleStep(std::max(1, inner.width() / 20));
    across_->setValue(static_cast<int>(std::lround(inner.left() - at.left())));
    down_->setRange(0, std::max(0, static_cast<int>(std::lround(at.height())) - inner.height()));
    down_->setPageStep(inner.height());
    down_->setSingleStep(std::max(1, inner.height() / 20));
    down_->setValue(static_cast<int>(std::lround(inner.top() - at.top())));
  }
  placing_bars_ = false;
  // During a drag the closed hand set by the press stays, although each pan comes through here.
  if (!dragging_) {
    if (zoomed && (wide || tall)) {
      setCursor(Qt::OpenHandCursor);
    } else {
      unsetCursor();
    }
  }
  update(InnerRect());  // the scroll bars redraw themselves when they change
}

void ViewArea::ScrollBarMoved() {
  // setRange and setValue send valueChanged at once. Without this test a half-placed pair of bars
  // would be written back to the link, whose Changed signal would enter LinkChanged again.
  if (placing_bars_) return;
  link_->ScrollTo(QPointF(across_->value(), down_->value()), InnerRect(), PictureSize());
}

void ViewArea::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The inner rectangle follows the widget's size, so the need for bars and their ranges must be
  // worked out anew.
  LinkChanged();
}

void ViewArea::wheelEvent(QWheelEvent* event) {
  const QSize picture = PictureSize();
  const QPoint angle = event->angleDelta();
  if (picture.isEmpty() || angle.isNull()) {
    QFrame::wheelEvent(event);
    return;
  }
  // The power makes steps multiply: a delta of 120 zooms by 1.25 and -120 by 0.8, while two deltas
  // of 60 zoom by about 1.118 each, 1.25 together.
  if (event->modifiers() & Qt::ControlModifier) {
    // One notch (120) is one step; a touchpad's smaller deltas zoom as far between them.
    link_->ZoomBy(std::pow(kZoomStep, angle.y() / 120.0), InnerRect(), picture, event->position());
    event->accept();
    return;
  }
  // A fitted picture has nothing to scroll to, so the event goes to the base class, which leaves
  // it for the parent widget.
  if (link_->Fitted()) {
    QFrame::wheelEvent(event);
    return;
  }
  // Without Ctrl the wheel scrolls, as in any scrolled view: Shift turns it sideways.
  QPointF delta = event->pixelDelta().isNull() ? QPointF(angle) / 120.0 * 60.0 : QPointF(event->pixelDelta());
  if (event->modifiers() & Qt::ShiftModifier) delta = QPointF(delta.y(), delta.x());
  // Without a pixel delta, one notch of 120 moves 60 view pixels. A positive delta moves the
  // picture down or right and so shows more of its top or left.
  link_->PanBy(delta, InnerRect(), picture);
  event->accept();
}

void ViewArea::mousePressEvent(QMouseEvent* event) {
  // A drag starts only when zoomed, as PanBy does nothing on a fitted view.
  if (event->button() == Qt::LeftButton && !link_->Fitted() && !PictureSize().isEmpty()) {
    dragging_ = true;
    drag_from_ = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
    return;
  }
  QFrame::mousePressEvent(event);
}

void ViewArea::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    QFrame::mouseMoveEvent(event);
    return;
  }
  const QPoint at = event->position().toPoint();
  link_->PanBy(QPointF(at - drag_from_), InnerRect(), PictureSize());
  // Each move pans by the distance since the one before, so the start point must follow: positions
  // 10, 13, 17 pan by 3 and then 4. If it stayed at 10, the first 3 would be counted twice.
  drag_from_ = at;
  event->accept();
}

void ViewArea::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging_ && event->button() == Qt::LeftButton) {
    dragging_ = false;
    // dragging_ has to be false before this call, or LinkChanged would leave the closed hand in
    // place.
    LinkChanged();
    event->accept();
    return;
  }
  QFrame::mouseReleaseEvent(event);
}

QSize ViewArea::PlainMinimumSize() const {
  // The frame counts on both sides: a frame 1 wide gives 2 x 2 here, and so a minimum of 12 x 12
  // with the extra of 10.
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

// The limits are taken from the frame width at the time of the call, so a later change of frame
// needs another call. In the constructor, minimumSizeHint is this class's own, since a derived
// override is not yet in force.
void ViewArea::ApplySizeLimits() {
  setMinimumSize(minimumSizeHint());
  setMaximumSize(PlainMaximumSize() + QSize(kViewMaxExtra, kViewMaxExtra));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void ViewArea::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);  // the frame; Qt has filled the background
  const QSize picture = PictureSize();
  // Returning before Remember leaves the link with the last size that was really drawn.
  if (picture.isEmpty()) return;
  const QRect inner = InnerRect();
  link_->Remember(inner, picture);
  QPainter painter(this);
  painter.setClipRect(inner);
  DrawContent(painter, inner, link_->PictureRect(inner, picture));
}

// Draws from picture_. A view that keeps its content elsewhere overrides PictureSize too, because
// paintEvent stops before this call when that size is empty.
void ViewArea::DrawContent(QPainter& painter, const QRect& inner, const QRectF& picture) {
  if (link_->Fitted()) {
    picture_.Draw(painter, inner);
  } else {
    picture_.DrawPart(painter, inner, picture);
  }
}

void ViewArea::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) Setup();
  QFrame::showEvent(event);
}

void ViewArea::hideEvent(QHideEvent* event) {
  // The base Cleanup empties picture_, so after the program hides the view its picture must be
  // given again; a minimised window keeps it.
  if (!event->spontaneous()) Cleanup();
  QFrame::hideEvent(event);
}

QString PixelSizeText(int width, int height) {
  const QLocale numbers = MessageLocale();
  // Naming the class as context lets this free function use its translations. Both numbers go into
  // one arg call, so text put in for the first is not searched for markers.
  return QCoreApplication::translate("quillform::ViewArea", "%1 × %2 pixels")
      .arg(numbers.toString(width), numbers.toString(height));
}

}  // namespace quillform
