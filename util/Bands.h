// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting work on the rows of a picture into bands that run on several
// threads at once. Every caller that spreads rows over cores goes through
// here, so they share one rule for how many threads a job may take.
#pragma once

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace quillform {

// The most threads one banded job starts.
inline constexpr int kMaxBands = 16;

// The cores this process may run on (its affinity mask), at least 1.
[[nodiscard]] int UsableCores() noexcept;

// How many bands `rows` rows are cut into: at most `threads` (the usable
// cores when 0 or less) and kMaxBands, each band at least min_rows rows; 1
// when the rows are too few to be worth a thread.
[[nodiscard]] int BandCount(int rows, int min_rows, int threads = 0) noexcept;

// The first row of band b of `bands` bands over `rows` rows; band b covers
// [BandStart(b), BandStart(b + 1)).
[[nodiscard]] constexpr int BandStart(int rows, int bands, int b) noexcept {
  return static_cast<int>(static_cast<long long>(rows) * b / bands);
}

// Calls work(t) on the calling thread (t = 0) and on up to `threads` - 1
// threads of their own (t = 1, 2, ...), and returns once all have finished:
// for workers that take their share from a common counter. When the system
// lends fewer threads (a limit on processes, data or address space), the
// ones started share the work.
template <typename Work>
void RunOnThreads(int threads, Work&& work) {
  std::vector<std::jthread> helpers;  // joined on return
  helpers.reserve(static_cast<std::size_t>(std::max(threads - 1, 0)));
  try {
    for (int t = 1; t < threads; ++t) helpers.emplace_back([&work, t] { work(t); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for.
  }
  work(0);
}

// Calls work(band, first_row, end_row) for each band, the first on the
// calling thread and the others on threads of their own, and returns once
// all have finished. The bands share nothing but what work shares. When the
// system lends fewer threads (a limit on processes, data or address space),
// the calling thread does the bands left over after its own.
template <typename Work>
void RunInBands(int rows, int bands, Work&& work) {
  bands = std::max(bands, 1);
  {
    std::vector<std::jthread> workers;
    workers.reserve(static_cast<std::size_t>(bands - 1));
    int started = 1;
    try {
      for (; started < bands; ++started) {
        workers.emplace_back([&work, rows, bands, b = started] {
          work(b, BandStart(rows, bands, b), BandStart(rows, bands, b + 1));
        });
      }
    } catch (const std::system_error&) {
      // The bands from `started` on are this thread's too.
    }
    work(0, 0, BandStart(rows, bands, 1));
    for (int b = started; b < bands; ++b) work(b, BandStart(rows, bands, b), BandStart(rows, bands, b + 1));
  }  // joined
}

}  // namespace quillform
