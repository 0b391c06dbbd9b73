// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Bands.h"

#include <sched.h>

namespace quillform {

// Chooses how many bands to split rows into, limited by the cores this process may run on, the
// rows for each band and kMaxBands.
int UsableCores() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

int BandCount(int rows, int min_rows, int threads) noexcept {
  if (threads <= 0) threads = UsableCores();
  // 100 rows at 30 or more a band allow 3; the clamp below turns 0 into 1.
  const int by_rows = min_rows > 0 ? rows / min_rows : rows;
  return std::clamp(std::min({threads, by_rows, kMaxBands}), 1, kMaxBands);
}

}  // namespace quillform
