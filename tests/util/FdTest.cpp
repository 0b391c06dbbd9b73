// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quillform {
namespace {

// Exercises descriptor ownership, complete writes and whole-file copies on real pipes and memory
// files. The ownership test asks the kernel whether a number is still open, which must happen
// before anything else can reuse that number. The write tests change signal handling for the whole
// process and put the previous handlers back afterwards.
bool IsOpen(int fd) {
  return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

TEST(UniqueFd, ClosesOnceAndGivesUpOnRelease) {
  int raw = ::memfd_create("fd-test", MFD_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd owner(raw);
    // Both owners are destroyed at the end of the block, but only the one moved to still holds the
    // number.
    UniqueFd moved(std::move(owner));
    EXPECT_FALSE(owner.valid());
    EXPECT_EQ(moved.get(), raw);
  }
  EXPECT_FALSE(IsOpen(raw));

  raw = ::memfd_create("fd-test", MFD_CLOEXEC);
  ASSERT_GE(raw, 0);
  {
    UniqueFd owner(raw);
    EXPECT_EQ(owner.release(), raw);
  }
  EXPECT_TRUE(IsOpen(raw));
  ::close(raw);
}

// A handler must exist for a signal to interrupt a write: SIGALRM's default action would end the
// process, and an ignored signal interrupts nothing.
void Nothing(int) {}

// A pipe drained slowly while a timer interrupts the writer every
// millisecond: the write calls come back short or with EINTR, and every byte
// must still arrive in order.
TEST(WriteAll, DeliversEveryByteAcrossPartialAndInterruptedWrites) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const UniqueFd read_end(ends[0]);
  const UniqueFd write_end(ends[1]);

  std::vector<std::uint8_t> data(std::size_t{4} << 20);
  // i * 131 alone repeats every 256 bytes; adding i / 977 shifts the pattern, so byte 0 is 0 but
  // byte 1024 is 1, and lost or swapped blocks show up.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + i / 977);
  std::vector<std::uint8_t> got;
  std::thread reader([&] {
    // The timer's signal is for the writer; a read it interrupts is retried.
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::uint8_t chunk[4096];
    for (;;) {
      const ssize_t n = ::read(read_end.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got.insert(got.end(), chunk, chunk + n);
      // A read adds at most 4096 bytes, so each 256 KiB boundary crossed lands in this window and
      // causes a pause, during which the pipe fills and the writer blocks.
      if (got.size() % (std::size_t{1} << 18) < sizeof chunk)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  struct sigaction action {};
  action.sa_handler = Nothing;  // no SA_RESTART: a blocked write returns early
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);
  itimerval every_ms{{0, 1000}, {0, 1000}};
  ASSERT_EQ(::setitimer(ITIMER_REAL, &every_ms, nullptr), 0);
  const int error = WriteAll(write_end.get(), data.data(), data.size());
  // A zero interval disarms the timer. This comes before the old handler returns, since a late
  // SIGALRM could then end the process.
  itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previous, nullptr);
  ::close(write_end.get());
  reader.join();

  EXPECT_EQ(error, 0);
  EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes arrived";
}

TEST(WriteAll, ReportsTheFailureOfTheWrite) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  const UniqueFd write_end(ends[1]);
  struct sigaction ignore {};
  // Without this, writing to a pipe with no reader would kill the process instead of returning
  // EPIPE.
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
  const char byte = 'x';
  EXPECT_EQ(WriteAll(write_end.get(), &byte, 1), EPIPE);
  ::sigaction(SIGPIPE, &previous, nullptr);
}

TEST(CopyAll, CopiesTheWholeSourceFromWhereItStands) {
  const UniqueFd from(::memfd_create("copy-from", MFD_CLOEXEC));
  const UniqueFd to(::memfd_create("copy-to", MFD_CLOEXEC));
  ASSERT_TRUE(from.valid() && to.valid());
  std::string text;
  for (int i = 0; i < 30000; ++i) text += std::to_string(i) + ' ';  // several buffers' worth
  ASSERT_EQ(WriteAll(from.get(), text.data(), text.size()), 0);
  // Writing left the offset at the end, and CopyAll starts from the current offset.
  ASSERT_EQ(::lseek(from.get(), 0, SEEK_SET), 0);
  EXPECT_EQ(CopyAll(from.get(), to.get()), 0);
  // One spare byte, so a copy that is too long makes the pread count differ.
  std::string copied(text.size() + 1, '\0');
  ASSERT_EQ(::pread(to.get(), copied.data(), copied.size(), 0), static_cast<ssize_t>(text.size()));
  copied.resize(text.size());
  EXPECT_EQ(copied, text);
  EXPECT_EQ(CopyAll(-1, to.get()), EBADF);
}

}  // namespace
}  // namespace quillform
