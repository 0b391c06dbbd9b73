// SPDX-License-Identifier: GPL-3.0-or-later
// A guard for a test that runs an event loop: a loop still running after the
// limit is ended and the test fails, instead of hanging until ctest gives up.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

namespace quillform::test {

class LoopWatchdog {
 public:
  explicit LoopWatchdog(int milliseconds) {
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this, milliseconds] {
      fired_ = true;
      ADD_FAILURE() << "the event loop was still running after " << milliseconds << " ms";
      // A dialog left open would keep its own loop waiting for the user.
      if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
      QCoreApplication::exit(0);  // ends nested loops too
    });
    timer_.start(milliseconds);
  }
  LoopWatchdog(const LoopWatchdog&) = delete;
  LoopWatchdog& operator=(const LoopWatchdog&) = delete;

  [[nodiscard]] bool fired() const { return fired_; }

 private:
  QTimer timer_;
  bool fired_ = false;
};

}  // namespace quillform::test
