// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/Histogram.h"

#include <cstdio>
#include <cstdlib>

namespace quillform {

int OtsuSplit(const SumHistogram& h) noexcept {
  // Totals in long double: a 60000 x 60000 page sums past 2^53 in sum x count.
  long double n = 0;
  long double total = 0;
  int levels = 0;
  for (int s = 0; s < kSumLevels; ++s) {
    n += static_cast<long double>(h[s]);
    total += static_cast<long double>(s) * static_cast<long double>(h[s]);
    if (h[s] != 0) ++levels;
  }
  if (levels < 2) return -1;
  long double n0 = 0;
  long double sum0 = 0;
  long double best = -1;
  int first = -1;
  int last = -1;
  for (int k = 0; k < kSumLevels - 1; ++k) {
    n0 += static_cast<long double>(h[k]);
    sum0 += static_cast<long double>(k) * static_cast<long double>(h[k]);
    const long double n1 = n - n0;
    if (n0 == 0 || n1 == 0) continue;
    // n0 n1 (mu0 - mu1)^2, the between-class variance times n^2.
    const long double d = sum0 / n0 - (total - sum0) / n1;
    const long double between = n0 * n1 * d * d;
    if (between > best) {
      best = between;
      first = last = k;
    } else if (between == best && last == k - 1) {
      last = k;  // the same split while no sum lies between
    }
  }
  return first + (last - first) / 2;
}

double ThresholdForSplit(int k) {
  const double middle = (k + 0.5) / (kSumLevels - 1);
  double best = middle;
  for (int digits = 2; digits <= 6; ++digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", digits, middle);
    const double t = std::strtod(text, nullptr);
    const double limit = ColourLimit(t, 255);
    if (IsBlack(k, limit) && !IsBlack(k + 1, limit)) return t;
  }
  return best;  // 1/765 apart, so three digits always do; kept for safety
}

double AutomaticThreshold(const SumHistogram& histogram) {
  const int k = OtsuSplit(histogram);
  return k < 0 ? kDefaultThreshold : ThresholdForSplit(k);
}

std::string ThresholdText(double threshold) {
  char text[40];
  for (int digits = 2; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*f", digits, threshold);
    if (std::strtod(text, nullptr) == threshold) break;
  }
  return text;
}

}  // namespace quillform
