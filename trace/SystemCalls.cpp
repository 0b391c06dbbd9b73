// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/SystemCalls.h"

#include <fcntl.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

namespace quillform::detail {

namespace {

// ::open is variadic, so its address does not fit the table's three-argument pointer; this
// wrapper's does.
int PlainOpen(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

constexpr SystemCalls kPlain{PlainOpen, ::fsync, ::rename, ::linkat, ::mmap};

// A mutable copy: changing a member through Calls() leaves kPlain intact for SystemCallsGuard to
// restore.
SystemCalls g_calls = kPlain;

}  // namespace

SystemCalls& Calls() noexcept {
  return g_calls;
}

const SystemCalls& DefaultCalls() noexcept {
  return kPlain;
}

}  // namespace quillform::detail
