// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Bands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace quillform {
namespace {

// Checks how rows are split into bands and run on threads. BandCount is held against a table of
// limits, then RunInBands against combinations of rows and bands, where the callback records the
// rows, starts and threads it saw. Those records are compared only after RunInBands returns.
TEST(Bands, CountIsBoundedByRowsThreadsAndTheCap) {
  struct Case {
    int rows, min_rows, threads, expected;
  };
  // 10000 rows at 256 or more a band would fill 39 bands, but 3 threads allow only 3. Too few rows
  // still give one band, and a minimum of 0 is accepted.
  const Case cases[] = {
      {0, 256, 8, 1}, {255, 256, 8, 1}, {512, 256, 8, 2}, {10000, 256, 3, 3}, {100000, 1, 64, kMaxBands},
      {7, 1, 64, 7},  {100, 0, 4, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BandCount(c.rows, c.min_rows, c.threads), c.expected)
        << c.rows << " rows, at least " << c.min_rows << ", " << c.threads << " threads";
  }
  EXPECT_GE(UsableCores(), 1);
  EXPECT_EQ(BandCount(100000, 1), std::min(UsableCores(), kMaxBands));
}

// Every row is handed to exactly one band, the bands in order and on as many
// threads as there are bands.
TEST(Bands, EveryRowOnceAndEachBandOnAThreadOfItsOwn) {
  for (const int rows : {1, 7, 1000, 1001}) {
    for (const int bands : {1, 2, 3, 7}) {
      if (bands > rows) continue;
      std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
      std::vector<int> firsts(static_cast<std::size_t>(bands), -1);
      std::mutex lock;
      std::set<std::thread::id> threads;
      RunInBands(rows, bands, [&](int b, int first, int last) {
        firsts[static_cast<std::size_t>(b)] = first;
        for (int y = first; y < last; ++y) ++seen[static_cast<std::size_t>(y)];
        // Bands run at the same time, so the shared set needs the lock; each band writes its own
        // slot of firsts.
        const std::lock_guard<std::mutex> hold(lock);
        threads.insert(std::this_thread::get_id());
      });
      for (int y = 0; y < rows; ++y)
        ASSERT_EQ(seen[static_cast<std::size_t>(y)], 1) << rows << "/" << bands << " row " << y;
      // A later band that never ran keeps -1 and fails here.
      for (int b = 1; b < bands; ++b) EXPECT_LT(firsts[b - 1], firsts[b]);
      EXPECT_EQ(threads.size(), static_cast<std::size_t>(bands));
      EXPECT_TRUE(threads.count(std::this_thread::get_id()) == 1)
          << "the first band runs on the caller's thread";
    }
  }
}

}  // namespace
}  // namespace quillform
