// SPDX-License-Identifier: GPL-3.0-or-later
// Scan clean-up between the rows and the threshold: the picture's grey as a
// plane of sums r + g + b over white (0 to 765, the values the colour rule
// compares), a high-pass filter that evens out uneven lighting, and a smooth
// upscale that keeps thin strokes and small dots. Everything works on whole
// numbers, so a result is the same on any number of threads.
#pragma once

#include <cstdint>
#include <memory>

#include "picture/Histogram.h"

namespace quillform {

// Mid-grey as a sum: the level the high-pass centres the picture on.
inline constexpr int kMidSum = 3 * 128;
inline constexpr int kMaxUpscale = 4;

// width x height sums, row 0 at the top.
struct GreyPlane {
  int width = 0;
  int height = 0;
  std::unique_ptr<std::uint16_t[]> sums;

  [[nodiscard]] std::uint16_t* Row(int y) noexcept {
    return sums.get() + static_cast<std::ptrdiff_t>(y) * width;
  }
  [[nodiscard]] const std::uint16_t* Row(int y) const noexcept {
    return sums.get() + static_cast<std::ptrdiff_t>(y) * width;
  }
  [[nodiscard]] std::uint16_t At(int x, int y) const noexcept { return Row(y)[x]; }
};

// An uninitialised plane, or one without sums when memory runs out.
[[nodiscard]] GreyPlane NewGreyPlane(int width, int height) noexcept;

// The blur the high-pass subtracts: a box of 2 x radius + 1 pixels, run three
// times along each row, then three times down each column (close to a
// Gaussian of sigma sqrt(radius (radius + 1))). Pixels beyond the edges
// repeat the edge pixel; each pass rounds its mean half up. In place; false
// when memory runs out (the plane is then unchanged).
[[nodiscard]] bool BoxBlur3(GreyPlane& plane, int radius, int threads = 1);

// The high-pass filter: each sum becomes clamp(kMidSum + sum - blurred sum,
// 0, 765), so slow changes of lighting become flat mid-grey and only what
// is small against the radius (text, lines) stands out from it. Radius 0
// leaves the plane alone. False when memory runs out.
[[nodiscard]] bool HighPass(GreyPlane& plane, int radius, int threads = 1);

// Row y (0 to factor x height - 1) of the plane upscaled by factor with
// bilinear interpolation, into out (factor x width sums). Output pixel X
// samples the plane at (X + 0.5) / factor - 0.5, edges repeated; the weights
// are exact fractions and the result rounds half up.
void UpscaledRow(const GreyPlane& plane, int factor, int y, std::uint16_t* out) noexcept;

// The histogram of the plane's sums.
[[nodiscard]] SumHistogram HistogramOf(const GreyPlane& plane, int threads = 1);

}  // namespace quillform
