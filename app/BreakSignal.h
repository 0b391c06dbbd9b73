// SPDX-License-Identifier: GPL-3.0-or-later
// Control-C for the event loop: SIGINT is turned into a byte on a pipe that
// the loop watches, so the loop ends between commands and teardown runs in
// order. A SIGINT that arrives while a command runs waits in the pipe and ends
// the loop at its next wait. SIGTERM and SIGHUP (the end of a desktop
// session, a terminal closed) are taken the same way, so the private
// temporary folder is removed then too; a SIGHUP ignored on entry (nohup)
// stays ignored.
#pragma once

#include <QObject>

#include <csignal>
#include <iterator>
#include <memory>

class QSocketNotifier;

namespace quillform {

class BreakSignal : public QObject {
  Q_OBJECT

 public:
  // Installs the handler for SIGINT, SIGTERM and SIGHUP (unless SIGHUP is
  // ignored); the previous dispositions come back when this object goes.
  explicit BreakSignal(QObject* parent = nullptr);
  ~BreakSignal() override;
  BreakSignal(const BreakSignal&) = delete;
  BreakSignal& operator=(const BreakSignal&) = delete;

 signals:
  void Received();

 private:
  void Drain();

  int fds_[2] = {-1, -1};
  static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous_[std::size(kSignals)]{};
  bool installed_[std::size(kSignals)] = {};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quillform
