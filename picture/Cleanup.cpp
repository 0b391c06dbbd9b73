// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/Cleanup.h"

#include <algorithm>
#include <new>
#include <vector>

#include "util/Bands.h"

namespace quillform {

namespace {

// Rows (or columns) per band: below this a thread costs more than it saves.
constexpr int kBandLines = 64;

// One box pass over n values, from `in` into `out` (which may not alias
// `in`): the mean, rounded half up, of the 2r + 1 values around each, the
// edge values repeated beyond the ends. Running sum, so any radius costs the
// same.
void BoxPass(const std::uint16_t* in, std::uint16_t* out, int n, int r) noexcept {
  const auto width = static_cast<unsigned>(2 * r + 1);
  const unsigned half = width / 2;
  // Dividing by width as a multiply: with sums below 2^21 (radius up to
  // 1000) the error of the rounded-up reciprocal stays under 2^-19, less
  // than the 1 / width that separates a quotient from the next, so every
  // quotient is exact.
  const std::uint64_t reciprocal = ((std::uint64_t{1} << 40) + width - 1) / width;
  const auto mean = [&](unsigned total) {
    return static_cast<std::uint16_t>(((total + half) * reciprocal) >> 40);
  };
  const auto at = [&](int i) -> unsigned { return in[std::clamp(i, 0, n - 1)]; };
  unsigned sum = 0;
  for (int i = -r; i <= r; ++i) sum += at(i);
  // Clamped reads only where the box reaches past an end.
  const int safeEnd = n - r - 1;  // below it, i + r + 1 is inside
  int i = 0;
  for (; i < std::min(r, n); ++i) {
    out[i] = mean(sum);
    sum += at(i + r + 1);
    sum -= at(i - r);
  }
  for (; i < safeEnd; ++i) {
    out[i] = mean(sum);
    sum += in[i + r + 1];
    sum -= in[i - r];
  }
  for (; i < n; ++i) {
    out[i] = mean(sum);
    sum += at(i + r + 1);
    sum -= at(i - r);
  }
}

// Three passes over one line of n values in `line`, with `scratch` beside.
void ThreePasses(std::uint16_t* line, std::uint16_t* scratch, int n, int r) noexcept {
  BoxPass(line, scratch, n, r);
  BoxPass(scratch, line, n, r);
  BoxPass(line, scratch, n, r);
  std::copy_n(scratch, n, line);
}

// One box pass down n columns of h rows, from `in` (rows inStride apart)
// into `out` (outStride apart): BoxPass for each column, with the running
// sums of all n columns kept side by side so every read is along a row.
void ColumnPass(const std::uint16_t* in, std::ptrdiff_t inStride, std::uint16_t* out,
                std::ptrdiff_t outStride, int h, int n, int r, unsigned* acc) noexcept {
  const auto width = static_cast<unsigned>(2 * r + 1);
  const unsigned half = width / 2;
  const std::uint64_t reciprocal = ((std::uint64_t{1} << 40) + width - 1) / width;
  const auto row = [&](int y) {
    return in + static_cast<std::ptrdiff_t>(std::clamp(y, 0, h - 1)) * inStride;
  };
  std::fill(acc, acc + n, 0U);
  for (int i = -r; i <= r; ++i) {
    const std::uint16_t* src = row(i);
    for (int x = 0; x < n; ++x) acc[x] += src[x];
  }
  for (int y = 0; y < h; ++y) {
    std::uint16_t* dst = out + static_cast<std::ptrdiff_t>(y) * outStride;
    for (int x = 0; x < n; ++x) dst[x] = static_cast<std::uint16_t>(((acc[x] + half) * reciprocal) >> 40);
    const std::uint16_t* add = row(y + r + 1);
    const std::uint16_t* sub = row(y - r);
    for (int x = 0; x < n; ++x) acc[x] += static_cast<unsigned>(add[x]) - sub[x];
  }
}

}  // namespace

GreyPlane NewGreyPlane(int width, int height) noexcept {
  GreyPlane plane;
  plane.width = width;
  plane.height = height;
  const std::size_t n =
      static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
  plane.sums.reset(new (std::nothrow) std::uint16_t[std::max<std::size_t>(n, 1)]);
  return plane;
}

bool BoxBlur3(GreyPlane& plane, int radius, int threads) {
  const int w = plane.width;
  const int h = plane.height;
  if (radius <= 0 || w <= 0 || h <= 0) return true;
  std::vector<int> failed(kMaxBands, 0);
  // Along the rows, a row at a time.
  RunInBands(h, BandCount(h, kBandLines, threads), [&](int band, int first, int end) {
    std::unique_ptr<std::uint16_t[]> scratch(new (std::nothrow) std::uint16_t[static_cast<std::size_t>(w)]);
    if (scratch == nullptr) {
      failed[static_cast<std::size_t>(band)] = 1;
      return;
    }
    for (int y = first; y < end; ++y) ThreePasses(plane.Row(y), scratch.get(), w, radius);
  });
  // Down the columns, a band of columns at a time: the running sums of the
  // band's columns side by side, through a scratch copy of the band.
  RunInBands(w, BandCount(w, kBandLines, threads), [&](int band, int first, int end) {
    const int n = end - first;
    std::unique_ptr<std::uint16_t[]> scratch(
        new (std::nothrow) std::uint16_t[static_cast<std::size_t>(h) * static_cast<std::size_t>(n)]);
    std::unique_ptr<unsigned[]> acc(new (std::nothrow) unsigned[static_cast<std::size_t>(n)]);
    if (scratch == nullptr || acc == nullptr) {
      failed[static_cast<std::size_t>(band)] = 1;
      return;
    }
    std::uint16_t* column = plane.sums.get() + first;
    ColumnPass(column, w, scratch.get(), n, h, n, radius, acc.get());
    ColumnPass(scratch.get(), n, column, w, h, n, radius, acc.get());
    ColumnPass(column, w, scratch.get(), n, h, n, radius, acc.get());
    for (int y = 0; y < h; ++y)
      std::copy_n(scratch.get() + static_cast<std::ptrdiff_t>(y) * n, n,
                  column + static_cast<std::ptrdiff_t>(y) * w);
  });
  return std::find(failed.begin(), failed.end(), 1) == failed.end();
}

bool HighPass(GreyPlane& plane, int radius, int threads) {
  if (radius <= 0 || plane.width <= 0 || plane.height <= 0) return true;
  GreyPlane blurred = NewGreyPlane(plane.width, plane.height);
  if (blurred.sums == nullptr) return false;
  const int h = plane.height;
  const int w = plane.width;
  const int bands = BandCount(h, kBandLines, threads);
  RunInBands(h, bands, [&](int, int first, int end) {
    std::copy(plane.Row(first), plane.Row(first) + static_cast<std::ptrdiff_t>(end - first) * w,
              blurred.Row(first));
  });
  // The rows stay as they were when the blur runs out of memory.
  if (!BoxBlur3(blurred, radius, threads)) return false;
  RunInBands(h, bands, [&](int, int first, int end) {
    for (int y = first; y < end; ++y) {
      std::uint16_t* row = plane.Row(y);
      const std::uint16_t* blur = blurred.Row(y);
      for (int x = 0; x < w; ++x) {
        row[x] = static_cast<std::uint16_t>(std::clamp(kMidSum + row[x] - blur[x], 0, kSumLevels - 1));
      }
    }
  });
  return true;
}

void UpscaledRow(const GreyPlane& plane, int factor, int y, std::uint16_t* out) noexcept {
  const int n = factor;
  const int w = plane.width;
  // Source position of an output pixel, in units of 1 / (2n): (2X + 1 - n).
  const auto split = [n](int out_index, int size, int& i0, int& i1, int& f) {
    const int p = 2 * out_index + 1 - n;
    i0 = p >= 0 ? p / (2 * n) : -((-p + 2 * n - 1) / (2 * n));  // floor
    f = p - 2 * n * i0;                                         // 0 to 2n - 1
    i1 = std::min(i0 + 1, size - 1);
    i0 = std::clamp(i0, 0, size - 1);
  };
  int y0 = 0;
  int y1 = 0;
  int fy = 0;
  split(y, plane.height, y0, y1, fy);
  const std::uint16_t* r0 = plane.Row(y0);
  const std::uint16_t* r1 = plane.Row(y1);
  const unsigned scale = static_cast<unsigned>(2 * n);
  const unsigned total = scale * scale;
  const auto wy1 = static_cast<unsigned>(fy);
  const unsigned wy0 = scale - wy1;
  for (int X = 0; X < n * w; ++X) {
    int x0 = 0;
    int x1 = 0;
    int fx = 0;
    split(X, w, x0, x1, fx);
    const auto wx1 = static_cast<unsigned>(fx);
    const unsigned wx0 = scale - wx1;
    const unsigned v = wy0 * (wx0 * r0[x0] + wx1 * r0[x1]) + wy1 * (wx0 * r1[x0] + wx1 * r1[x1]);
    out[X] = static_cast<std::uint16_t>((v + total / 2) / total);
  }
}

SumHistogram HistogramOf(const GreyPlane& plane, int threads) {
  const int bands = BandCount(plane.height, kBandLines, threads);
  std::vector<SumHistogram> parts(static_cast<std::size_t>(bands), SumHistogram{});
  RunInBands(plane.height, bands, [&](int band, int first, int end) {
    SumHistogram& part = parts[static_cast<std::size_t>(band)];
    for (int y = first; y < end; ++y) {
      const std::uint16_t* row = plane.Row(y);
      for (int x = 0; x < plane.width; ++x) ++part[row[x]];
    }
  });
  SumHistogram all{};
  for (const SumHistogram& part : parts) {
    for (int s = 0; s < kSumLevels; ++s)
      all[static_cast<std::size_t>(s)] += part[static_cast<std::size_t>(s)];
  }
  return all;
}

}  // namespace quillform
