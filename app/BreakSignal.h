// Control-C for the event loop: SIGINT is turned into a byte on a pipe that
// the loop watches, so the loop ends between commands and teardown runs in
// order. A SIGINT that arrives while a command runs waits in the pipe and ends
// the loop at its next wait.
#pragma once

#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

namespace quillform {

class BreakSignal : public QObject {
  Q_OBJECT

 public:
  // Installs the SIGINT handler; the previous disposition comes back when
  // this object goes.
  explicit BreakSignal(QObject* parent = nullptr);
  ~BreakSignal() override;
  BreakSignal(const BreakSignal&) = delete;
  BreakSignal& operator=(const BreakSignal&) = delete;

  [[nodiscard]] bool ok() const { return notifier_ != nullptr; }

 signals:
  void Received();

 private:
  void Drain();

  int fds_[2] = {-1, -1};
  struct sigaction previous_ {};
  bool installed_ = false;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace quillform
