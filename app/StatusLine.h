// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's status line. A line too long for the window is shortened
// in the middle, so its start (what happened) and its end (the file's name)
// both show; the whole line is its tooltip.
#pragma once

#include <QStatusBar>

class QPaintEvent;

namespace quillform {

class StatusLine : public QStatusBar {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent = nullptr);

  // The line as it is drawn in the room there is now.
  [[nodiscard]] QString ShownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // The line left of any widget placed in it, and the message's part of it.
  [[nodiscard]] QRect FreeRect() const;
  [[nodiscard]] QRect MessageRect() const;
};

}  // namespace quillform
