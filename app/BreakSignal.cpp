// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/BreakSignal.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace quillform {

namespace {

// The write end for the handler; only async-signal-safe calls touch it.
volatile std::sig_atomic_t g_break_fd = -1;

extern "C" void OnBreak(int) {
  const int saved = errno;
  const char byte = 'b';
  const int fd = g_break_fd;
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t n = write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

BreakSignal::BreakSignal(QObject* parent) : QObject(parent) {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_break_fd = fds_[1];
  struct sigaction action {};
  action.sa_handler = OnBreak;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    // Started under nohup (SIGHUP ignored), the window must outlive the
    // terminal it was started from, as the user asked.
    if (kSignals[i] == SIGHUP && sigaction(SIGHUP, nullptr, &previous_[i]) == 0 &&
        previous_[i].sa_handler == SIG_IGN) {
      continue;
    }
    installed_[i] = sigaction(kSignals[i], &action, &previous_[i]) == 0;
  }
  if (!installed_[0]) return;
  notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &BreakSignal::Drain);
}

BreakSignal::~BreakSignal() {
  notifier_.reset();
  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    if (installed_[i]) sigaction(kSignals[i], &previous_[i], nullptr);
  }
  g_break_fd = -1;
  for (const int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

void BreakSignal::Drain() {
  char bytes[64];
  while (read(fds_[0], bytes, sizeof bytes) > 0) {
  }
  emit Received();
}

}  // namespace quillform
