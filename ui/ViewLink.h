// SPDX-License-Identifier: GPL-3.0-or-later
// What the two views share so that they show the same part of the picture:
// the zoom, the point at the views' centre, and whether the outlines are laid
// over the picture. Each view maps the picture into its own inner rectangle
// through PictureRect; any change is announced once, and both views redraw.
#pragma once

#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>

namespace quillform {

// Zoom steps: one key press or one notch of the wheel.
inline constexpr double kZoomStep = 1.25;
// View pixels per picture pixel, at most and at least.
inline constexpr double kMaxZoom = 64.0;
inline constexpr double kMinZoom = 1.0 / 64.0;

class ViewLink : public QObject {
  Q_OBJECT

 public:
  explicit ViewLink(QObject* parent = nullptr) : QObject(parent) {}

  // Stretched over the whole inner rectangle, aspect not kept (the start).
  [[nodiscard]] bool Fitted() const { return fitted_; }
  // View pixels (logical) per picture pixel; meaningful when not fitted.
  [[nodiscard]] double Zoom() const { return zoom_; }
  // The picture point at the views' centre, as a share of its width and height.
  [[nodiscard]] QPointF Centre() const { return centre_; }
  [[nodiscard]] bool Overlay() const { return overlay_; }

  // Where a picture of picture_size pixels lies in a view whose inner
  // rectangle is inner: the inner rectangle itself when fitted; otherwise the
  // picture at the zoom, the centre kept in the middle of the view and moved
  // only as far as needed to leave no empty band at an edge (a picture
  // smaller than the view is centred). Empty for an empty picture.
  [[nodiscard]] QRectF PictureRect(const QRect& inner, QSize picture_size) const;

  // Zooms by factor, keeping the picture point under anchor (a point of the
  // view, in the same coordinates as inner) where it is. From the fitted view
  // the zoom starts from the smaller of its two stretches.
  void ZoomBy(double factor, const QRect& inner, QSize picture_size, QPointF anchor);
  // One picture pixel to one view pixel, around the current centre.
  void ActualSize(const QRect& inner, QSize picture_size);
  void Fit();
  // Moves the picture by delta view pixels (a drag to the right shows more
  // of the left), no further than its edges.
  void PanBy(QPointF delta, const QRect& inner, QSize picture_size);
  // Puts the picture's left and top edges offset view pixels beyond the
  // inner rectangle's (the scroll bars' values).
  void ScrollTo(QPointF offset, const QRect& inner, QSize picture_size);
  void SetOverlay(bool on);

 public slots:
  // For the menus: the views' size comes from the view that asks last.
  void ZoomIn();
  void ZoomOut();
  void ActualSize();
  void FitToView() { Fit(); }
  void ToggleOverlay() { SetOverlay(!overlay_); }

 signals:
  void Changed();
  // The vector view shows another trace (the overlay shows it too).
  void TraceChanged();

 public:
  // The inner rectangle and picture size the menu commands act on; each
  // view reports its own whenever it is drawn or resized.
  void Remember(const QRect& inner, QSize picture_size);

 private:
  void SetCentre(QPointF centre, const QRect& inner, QSize picture_size);

  bool fitted_ = true;
  double zoom_ = 1.0;
  QPointF centre_{0.5, 0.5};
  bool overlay_ = false;
  QRect last_inner_;
  QSize last_picture_;
};

}  // namespace quillform
