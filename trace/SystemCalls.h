// SPDX-License-Identifier: GPL-3.0-or-later
// The few system calls of the file writer and the screen raster that tests need
// to fail or watch (a file system without unnamed files, a failed sync or
// rename, memory that cannot be mapped). Internal: only trace/*.cpp and the
// tests include it. The defaults are the plain calls; a test that swaps one
// puts it back before it ends (SystemCallsGuard).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace quillform::detail {

struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
  void* (*mmap)(void* address, std::size_t bytes, int protection, int flags, int fd, off_t offset);
};

// The set in use; read on every call, so a test may change its members.
[[nodiscard]] SystemCalls& Calls() noexcept;
// The plain calls.
[[nodiscard]] const SystemCalls& DefaultCalls() noexcept;

// Restores the plain calls at the end of a scope.
class SystemCallsGuard {
 public:
  SystemCallsGuard() = default;
  ~SystemCallsGuard() { Calls() = DefaultCalls(); }
  SystemCallsGuard(const SystemCallsGuard&) = delete;
  SystemCallsGuard& operator=(const SystemCallsGuard&) = delete;
};

}  // namespace quillform::detail
