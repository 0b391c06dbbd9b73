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
  const auto at = [&](int i) -> unsigned { return in[std::clamp(i, 0, n - 1)]; };
  unsigned sum = 0;
  for (int i = -r; i <= r; ++i) sum += at(i);
  // Clamped reads only where the box reaches past an end.
  const int safeEnd = n - r - 1;  // below it, i + r + 1 is inside
  int i = 0;
  for (; i < std::min(r, n); ++i) {
    out[i] = static_cast<std::uint16_t>((sum + half) / width);
    sum += at(i + r + 1);
    sum -= at(i - r);
  }
  for (; i < safeEnd; ++i) {
    out[i] = static_cast<std::uint16_t>((sum + half) / width);
    sum += in[i + r + 1];
    sum -= in[i - r];
  }
  for (; i < n; ++i) {
    out[i] = static_cast<std::uint16_t>((sum + half) / width);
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

// Columns blurred together: one cache line of sums across.
constexpr int kStripColumns = 32;

}  // namespace

GreyPlane NewGreyPlane(int width, int height) noexcept {
  GreyPlane plane;
  plane.width = width;
  plane.height = height;
  const std::size_t n = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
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
  // Down the columns, a strip of columns at a time: the strip is turned on
  // its side into scratch so each column is one contiguous line.
  const int strips = (w + kStripColumns - 1) / kStripColumns;
  RunInBands(strips, BandCount(strips, 2, threads), [&](int band, int first, int end) {
    const auto lines = static_cast<std::size_t>(h) * kStripColumns;
    std::unique_ptr<std::uint16_t[]> turned(new (std::nothrow) std::uint16_t[lines]);
    std::unique_ptr<std::uint16_t[]> scratch(new (std::nothrow) std::uint16_t[static_cast<std::size_t>(h)]);
    if (turned == nullptr || scratch == nullptr) {
      failed[static_cast<std::size_t>(band)] = 1;
      return;
    }
    for (int strip = first; strip < end; ++strip) {
      const int x0 = strip * kStripColumns;
      const int n = std::min(kStripColumns, w - x0);
      for (int y = 0; y < h; ++y) {
        const std::uint16_t* row = plane.Row(y) + x0;
        for (int i = 0; i < n; ++i) turned[static_cast<std::size_t>(i) * static_cast<std::size_t>(h) + static_cast<std::size_t>(y)] = row[i];
      }
      for (int i = 0; i < n; ++i) ThreePasses(turned.get() + static_cast<std::ptrdiff_t>(i) * h, scratch.get(), h, radius);
      for (int y = 0; y < h; ++y) {
        std::uint16_t* row = plane.Row(y) + x0;
        for (int i = 0; i < n; ++i) row[i] = turned[static_cast<std::size_t>(i) * static_cast<std::size_t>(h) + static_cast<std::size_t>(y)];
      }
    }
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
    std::copy(plane.Row(first), plane.Row(first) + static_cast<std::ptrdiff_t>(end - first) * w, blurred.Row(first));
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
    f = p - 2 * n * i0;                                           // 0 to 2n - 1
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
    for (int s = 0; s < kSumLevels; ++s) all[static_cast<std::size_t>(s)] += part[static_cast<std::size_t>(s)];
  }
  return all;
}

}  // namespace quillform
