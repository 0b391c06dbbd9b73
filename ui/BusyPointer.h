// SPDX-License-Identifier: GPL-3.0-or-later
// The busy pointer over the whole application while a command blocks the
// event loop; restored however the command ends.
#pragma once

#include <QApplication>
#include <QCursor>

namespace quillform {

class BusyPointer {
 public:
  BusyPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyPointer() { QApplication::restoreOverrideCursor(); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;
};

}  // namespace quillform
