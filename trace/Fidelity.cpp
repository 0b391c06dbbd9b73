// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/Fidelity.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "picture/Rows.h"
#include "util/Bands.h"

namespace quillform {

namespace {

// Measures how far a raster departs from its picture by summing squared colour differences in
// bands of rows that may run on several threads. Each band writes only its own slot in the sums
// and failure flags, so no lock is needed, and the slots are combined after the bands have run.
constexpr int kBandRows = 256;

}  // namespace

double TracePsnr(const QImage& picture, const TraceRaster& raster, int threads) {
  if (!raster.HasPixels() || raster.width != picture.width() || raster.height != picture.height())
    return -1.0;
  const int w = raster.width;
  const int h = raster.height;
  if (w <= 0 || h <= 0) return -1.0;
  const int bands = BandCount(h, kBandRows, std::max(threads, 1));
  std::vector<double> sums(static_cast<std::size_t>(bands), 0.0);
  std::vector<int> failed(static_cast<std::size_t>(bands), 0);
  RunInBands(h, bands, [&](int band, int first, int end) {
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(w) * 3]);
    if (row == nullptr) {
      // Without this flag the band's sum would stay 0 and its rows would count as a perfect match.
      failed[static_cast<std::size_t>(band)] = 1;
      return;
    }
    RowSource rows(picture);
    double sum = 0.0;
    for (int y = first; y < end; ++y) {
      const std::uint8_t* p = rows.OverWhite(y, row.get());
      const unsigned char* line = raster.pixels + static_cast<std::ptrdiff_t>(y) * raster.stride;
      std::uint64_t rowSum = 0;
      for (int x = 0; x < w; ++x, p += 3) {
        std::uint32_t px = 0;
        std::memcpy(&px, line + std::ptrdiff_t{4} * x, sizeof px);  // opaque: not premultiplied in effect
        const int dr = static_cast<int>((px >> 16U) & 0xffU) - p[0];
        const int dg = static_cast<int>((px >> 8U) & 0xffU) - p[1];
        const int db = static_cast<int>(px & 0xffU) - p[2];
        // A pixel adds at most 3 * 255 * 255 = 195075, so the int arithmetic cannot overflow and
        // the row's sum is exact.
        rowSum += static_cast<std::uint64_t>(dr * dr + dg * dg + db * db);
      }
      sum += static_cast<double>(rowSum);
    }
    sums[static_cast<std::size_t>(band)] = sum;
  });
  for (const int f : failed) {
    if (f != 0) return -1.0;
  }
  double total = 0.0;
  for (const double s : sums) total += s;
  // Identical pixels would otherwise lead to a division by zero below.
  if (total == 0.0) return std::numeric_limits<double>::infinity();
  const double mse = total / (3.0 * static_cast<double>(w) * static_cast<double>(h));
  // If every sample is off by 10, mse is 100 and the result is about 28.1 dB.
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace quillform
