// SPDX-License-Identifier: GPL-3.0-or-later
// The plain framed drawing area both views are made from: a QFrame whose
// size limits are its frame's own, to which each view adds its amounts. It
// shows the view's held picture stretched to its inner rectangle, calls the
// view's Setup and Cleanup when the program shows and hides it, and carries
// the line each view has for the window's status line.
#pragma once

#include <QFrame>
#include <QImage>
#include <QSize>
#include <QString>

#include "ui/ScaledPicture.h"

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
  [[nodiscard]] int Rescales() const { return picture_.Rescales(); }

 signals:
  // One line for the window's status line.
  void Status(const QString& text);

 protected:
  // Applies the limits once the frame is known; called from the constructor.
  void ApplySizeLimits();

  // What the view shows from now on (a null image: the background only).
  void ShowPicture(QImage held) { picture_.Set(std::move(held)); }

  // Setup and Cleanup: the view being shown and hidden by the program, not
  // by the user minimising the window.
  virtual void Setup() {}
  virtual void Cleanup() { picture_.Clear(); }

  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  ScaledPicture picture_;
};

// "640 × 480 pixels", as the status line gives sizes.
[[nodiscard]] QString PixelSizeText(int width, int height);

}  // namespace quillform
