// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule that makes a pixel black or white, for every road a picture
// takes into the bitmap (the PNM and BMP readers, the command line's
// in-memory road) and its default, which the window and the command line use.
#pragma once

#include <array>
#include <cstdint>

namespace quillform {

// Half way: what the window always traces at and the command line's default.
inline constexpr double kDefaultThreshold = 0.5;

// A grey sample of maxval m is white when v > t x m; the sum of the three
// colour samples when r + g + b > (t x 3) x m. Products in this order, in
// double precision, so every reader draws the line at the same place.
[[nodiscard]] constexpr double GreyLimit(double threshold, double maxval) noexcept {
  return threshold * maxval;
}
[[nodiscard]] constexpr double ColourLimit(double threshold, double maxval) noexcept {
  return (threshold * 3) * maxval;
}
[[nodiscard]] constexpr bool IsBlack(double value, double limit) noexcept {
  return !(value > limit);
}

// How many values the sum of three 8-bit samples takes (0 to 765): the bins
// of a grey histogram that sees exactly what the colour rule sees.
inline constexpr int kSumLevels = 3 * 255 + 1;

// The colour rule for 8-bit samples as a table over the sum r + g + b
// (0 to 765), for the loops that test every pixel.
class SumThreshold {
 public:
  explicit SumThreshold(double threshold) noexcept : limit_(ColourLimit(threshold, 255)) {
    for (unsigned s = 0; s < black_.size(); ++s) black_[s] = IsBlack(s, limit_);
  }
  [[nodiscard]] bool Black(unsigned sum) const noexcept { return black_[sum]; }
  // A sum beyond 765 (BMP bit masks wider than 8 bits, compared unscaled).
  [[nodiscard]] bool BlackWide(std::uint64_t sum) const noexcept {
    return IsBlack(static_cast<double>(sum), limit_);
  }

 private:
  double limit_;
  std::array<bool, kSumLevels> black_{};
};

}  // namespace quillform
