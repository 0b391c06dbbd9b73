// SPDX-License-Identifier: GPL-3.0-or-later
// The plain framed drawing area both views are made from: a QFrame whose
// size limits are its frame's own, to which each view adds its amounts. It
// shows the view's held picture stretched to its inner rectangle, or zoomed
// and moved as the view link says (Ctrl+wheel zooms at the pointer, a drag
// or the scroll bars move it), calls the view's Setup and Cleanup when the
// program shows and hides it, and carries the line each view has for the
// window's status line.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "ui/ScaledPicture.h"
#include "ui/ViewLink.h"

class QScrollBar;

namespace quillform {

// What each view adds to the plain area's minimum, default and maximum size.
inline constexpr int kViewMinExtra = 10;
inline constexpr int kViewDefaultExtra = 100;
inline constexpr int kViewMaxExtra = 1000;

class ViewArea : public QFrame {
  Q_OBJECT

 public:
  explicit ViewArea(QWidget* parent = nullptr);

  // The plain area's own limits: its frame on each side, nothing more.
  [[nodiscard]] QSize PlainMinimumSize() const;
  [[nodiscard]] QSize PlainDefaultSize() const;
  [[nodiscard]] QSize PlainMaximumSize() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

  // How often the shown copy was rescaled to the view, for tests.
  [[nodiscard]] virtual int Rescales() const { return picture_.Rescales(); }

  // Zoom, position and overlay shared with the other view; until one is
  // given, the view has its own. The link must outlive the view.
  void SetLink(ViewLink* link);
  [[nodiscard]] ViewLink& Link() const { return *link_; }

  // The rectangle the picture is drawn in: inside the frame, beside the
  // scroll bars that are showing.
  [[nodiscard]] QRect InnerRect() const;
  // The size in picture pixels of what the view shows (empty: nothing).
  [[nodiscard]] virtual QSize PictureSize() const { return picture_.Held().size(); }

 signals:
  // One line for the window's status line.
  void Status(const QString& text);

 protected:
  // Applies the limits once the frame is known; called from the constructor.
  void ApplySizeLimits();

  // What the view shows from now on (a null image: the background only).
  void ShowPicture(QImage held) {
    picture_.Set(std::move(held));
    LinkChanged();
  }
  [[nodiscard]] ScaledPicture& Picture() { return picture_; }
  [[nodiscard]] const ScaledPicture& Picture() const { return picture_; }

  // Draws what the view shows; picture is where the whole picture lies
  // (PictureRect of the link), inner the rectangle to draw in. The painter
  // is clipped to inner.
  virtual void DrawContent(QPainter& painter, const QRect& inner, const QRectF& picture);

  // Setup and Cleanup: the view being shown and hidden by the program, not
  // by the user minimising the window.
  virtual void Setup() {}
  virtual void Cleanup() { picture_.Clear(); }

  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  // Scroll bars and pointer after the zoom, the position or the picture changed.
  void LinkChanged();

 private:
  void ScrollBarMoved();

  ScaledPicture picture_;
  ViewLink own_link_;
  ViewLink* link_ = &own_link_;
  QScrollBar* across_ = nullptr;  // shown only while the picture is wider than the view
  QScrollBar* down_ = nullptr;    // ... and taller
  bool dragging_ = false;
  QPoint drag_from_;
  bool placing_bars_ = false;  // the bars' own signals while they are being set
};

// "640 × 480 pixels", as the status line gives sizes.
[[nodiscard]] QString PixelSizeText(int width, int height);

}  // namespace quillform
