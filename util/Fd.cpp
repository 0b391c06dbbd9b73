// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Fd.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace quillform {

void UniqueFd::reset(int fd) noexcept {
  // Resetting to the descriptor already held must not close it, or fd_ would keep a closed number.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int WriteAll(int fd, const void* data, std::size_t size) noexcept {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      // Nothing was written, so p and size still describe the same remainder.
      if (errno == EINTR) continue;
      return errno;
    }
    // Without this, size would never shrink and the loop could spin forever.
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int CopyAll(int from, int to) noexcept {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    if (n == 0) return 0;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A read may fill only part of the buffer, so n bytes go on, not 65536.
    if (const int error = WriteAll(to, buffer, static_cast<std::size_t>(n)); error != 0) return error;
  }
}

}  // namespace quillform
