// SPDX-License-Identifier: GPL-3.0-or-later
// File descriptors: one owner for each, and the write and copy loops every
// writer needs (partial writes, signals).
#pragma once

#include <cstddef>
#include <utility>

namespace quillform {

// Owns one file descriptor and closes it once. -1 is "none".
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the descriptor held, if any, and holds fd instead.
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

// Writes all size bytes to fd, across partial writes and interrupted calls.
// 0 on success, else the errno of the failure (EIO for a write of nothing).
[[nodiscard]] int WriteAll(int fd, const void* data, std::size_t size) noexcept;

// Copies everything from `from`, read until its end, to `to` with WriteAll.
// 0 on success, else the errno of the read or write that failed.
[[nodiscard]] int CopyAll(int from, int to) noexcept;

}  // namespace quillform
