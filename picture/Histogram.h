// SPDX-License-Identifier: GPL-3.0-or-later
// The automatic threshold: a level chosen from the picture's own grey
// histogram by Otsu's method. The histogram counts the sums r + g + b over
// white (0 to 765), the very values the colour rule of Threshold.h compares,
// so the level it gives draws the line exactly where the split fell, and a
// fixed threshold of the reported level makes the same bitmap.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "bitmap/Threshold.h"

namespace quillform {

using SumHistogram = std::array<std::uint64_t, kSumLevels>;

// Otsu's split: the sum k that maximises the between-class variance of
// "k and below" against "above k". When a range of splits ties (an empty
// stretch between two modes), the middle of the range. -1 when the
// histogram holds fewer than two different sums (nothing to split).
[[nodiscard]] int OtsuSplit(const SumHistogram& histogram) noexcept;

// The shortest decimal threshold (2 to 6 digits after the point) under
// which sum k is black and k + 1 is white, so that ThresholdText of it
// read back as a -k value gives the same bitmap. k from 0 to 764.
[[nodiscard]] double ThresholdForSplit(int k);

// The level Otsu's split gives, or kDefaultThreshold for a picture of one
// grey.
[[nodiscard]] double AutomaticThreshold(const SumHistogram& histogram);

// A threshold as the user reads and types it: the fewest digits (at least
// two) that read back as the same double.
[[nodiscard]] std::string ThresholdText(double threshold);

}  // namespace quillform
