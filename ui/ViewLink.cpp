// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ViewLink.h"

#include <algorithm>

namespace quillform {

namespace {

// Works out where a zoomed picture lies in a view and keeps the shared zoom and centre in range.
// The centre is a share of the picture, not a pixel position, so views of different sizes can use
// the same state. Zooming and scrolling store it through SetCentre, limited for the calling view;
// PictureRect limits again for its own view without storing. The menu's zoom commands use the
// sizes last given to Remember and do nothing before there are any.
bool Usable(const QRect& inner, QSize picture_size) {
  return !inner.isEmpty() && picture_size.width() > 0 && picture_size.height() > 0;
}

// One axis of PictureRect: the picture's first edge for a view from start
// spanning span, the picture spanning length, its point share at the middle.
double Edge(double start, double span, double length, double share) {
  if (length <= span) return start + (span - length) / 2.0;
  const double edge = start + span / 2.0 - share * length;
  // Example: a span of 200 from 0 and a length of 400 allow edges from -200 to 0. A share of 0.9
  // asks for 100 - 360 = -260 and gets -200. The return above ensures length > span, so the bounds
  // are in the order std::clamp needs.
  return std::clamp(edge, start + span - length, start);
}

// The share at the middle that leaves no empty band at either edge.
double ClampShare(double share, double span, double length) {
  if (length <= span) return 0.5;
  // With a span of 200 and a length of 400, half is 0.25 and the share stays within 0.25 to 0.75.
  const double half = span / 2.0 / length;
  return std::clamp(share, half, 1.0 - half);
}

}  // namespace

QRectF ViewLink::PictureRect(const QRect& inner, QSize picture_size) const {
  if (!Usable(inner, picture_size)) return {};
  if (fitted_) return QRectF(inner);
  const QRectF view(inner);
  const double w = picture_size.width() * zoom_;
  const double h = picture_size.height() * zoom_;
  return {Edge(view.left(), view.width(), w, centre_.x()), Edge(view.top(), view.height(), h, centre_.y()), w,
          h};
}

// Uses zoom_ as it stands, so callers set the new zoom first.
void ViewLink::SetCentre(QPointF centre, const QRect& inner, QSize picture_size) {
  const double w = picture_size.width() * zoom_;
  const double h = picture_size.height() * zoom_;
  centre_ = QPointF(ClampShare(centre.x(), inner.width(), w), ClampShare(centre.y(), inner.height(), h));
}

void ViewLink::ZoomBy(double factor, const QRect& inner, QSize picture_size, QPointF anchor) {
  if (!Usable(inner, picture_size) || factor <= 0.0) return;
  const QRectF before = PictureRect(inner, picture_size);
  // The picture point under the anchor, as a share of the picture.
  const QPointF share((anchor.x() - before.left()) / before.width(),
                      (anchor.y() - before.top()) / before.height());
  // A picture of 400 x 100 fitted into 200 x 100 is stretched by 0.5 and 1; zooming starts from
  // 0.5, and one step in gives 0.625.
  const double from =
      fitted_ ? std::min(before.width() / picture_size.width(), before.height() / picture_size.height())
              : zoom_;
  const double to = std::clamp(from * factor, kMinZoom, kMaxZoom);
  // At a zoom limit nothing changes and no signal is sent. A fitted view goes on regardless, since
  // it leaves the stretched display.
  if (!fitted_ && to == zoom_) return;
  fitted_ = false;
  zoom_ = to;
  const double w = picture_size.width() * zoom_;
  const double h = picture_size.height() * zoom_;
  const QRectF view(inner);
  // Solved from left + share * w = anchor, so the point stays under the anchor unless SetCentre
  // has to move the picture back to an edge.
  const QPointF left_top(anchor.x() - share.x() * w, anchor.y() - share.y() * h);
  SetCentre(QPointF((view.center().x() - left_top.x()) / w, (view.center().y() - left_top.y()) / h), inner,
            picture_size);
  emit Changed();
}

void ViewLink::ActualSize(const QRect& inner, QSize picture_size) {
  if (!Usable(inner, picture_size)) return;
  if (fitted_) centre_ = QPointF(0.5, 0.5);
  fitted_ = false;
  zoom_ = 1.0;
  SetCentre(centre_, inner, picture_size);
  emit Changed();
}

void ViewLink::Fit() {
  if (fitted_) return;
  fitted_ = true;
  centre_ = QPointF(0.5, 0.5);
  emit Changed();
}

void ViewLink::PanBy(QPointF delta, const QRect& inner, QSize picture_size) {
  if (fitted_ || !Usable(inner, picture_size)) return;
  const QRectF now = PictureRect(inner, picture_size);
  // The present offset less the drag: at 250, a drag of 30 to the right scrolls to 220.
  ScrollTo(QPointF(inner.left() - now.left() - delta.x(), inner.top() - now.top() - delta.y()), inner,
           picture_size);
}

void ViewLink::ScrollTo(QPointF offset, const QRect& inner, QSize picture_size) {
  if (fitted_ || !Usable(inner, picture_size)) return;
  const double w = picture_size.width() * zoom_;
  const double h = picture_size.height() * zoom_;
  const QRectF view(inner);
  const QPointF before = centre_;
  // The view's middle as a share: offset 250, view width 300 and picture width 1000 give 400 /
  // 1000 = 0.4.
  SetCentre(QPointF((offset.x() + view.width() / 2.0) / w, (offset.y() + view.height() / 2.0) / h), inner,
            picture_size);
  // Pushing against an edge ends at the same centre, so no redraw is asked for.
  if (centre_ != before) emit Changed();
}

void ViewLink::SetOverlay(bool on) {
  if (overlay_ == on) return;
  overlay_ = on;
  emit Changed();
}

// Sends no signal: it is called during painting, where Changed would ask for yet another paint.
void ViewLink::Remember(const QRect& inner, QSize picture_size) {
  if (!Usable(inner, picture_size)) return;
  last_inner_ = inner;
  last_picture_ = picture_size;
}

void ViewLink::ZoomIn() {
  ZoomBy(kZoomStep, last_inner_, last_picture_, QRectF(last_inner_).center());
}

void ViewLink::ZoomOut() {
  ZoomBy(1.0 / kZoomStep, last_inner_, last_picture_, QRectF(last_inner_).center());
}

void ViewLink::ActualSize() {
  ActualSize(last_inner_, last_picture_);
}

}  // namespace quillform
