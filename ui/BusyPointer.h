// SPDX-License-Identifier: GPL-3.0-or-later
// The busy pointer over one window while a command blocks the event loop;
// restored however the command ends. Only that window shows it: a file
// dialog the command opens meanwhile keeps the normal pointer.
#pragma once

#include <QCursor>
#include <QPointer>
#include <QWidget>

namespace quillform {

class BusyPointer {
 public:
  // over: any widget of the window to cover; null covers nothing.
  explicit BusyPointer(QWidget* over) : window_(over != nullptr ? over->window() : nullptr) {
    if (window_ == nullptr) return;
    had_own_ = window_->testAttribute(Qt::WA_SetCursor);
    if (had_own_) before_ = window_->cursor();
    window_->setCursor(Qt::WaitCursor);
  }
  ~BusyPointer() {
    if (window_ == nullptr) return;
    if (had_own_) {
      window_->setCursor(before_);
    } else {
      window_->unsetCursor();
    }
  }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  QPointer<QWidget> window_;
  bool had_own_ = false;
  QCursor before_;
};

}  // namespace quillform
