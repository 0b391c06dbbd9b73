// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/PictureToBitmap.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "picture/Cleanup.h"
#include "picture/Decoders.h"
#include "picture/Histogram.h"
#include "picture/PictureResult.h"
#include "picture/PngRows.h"
#include "picture/Rows.h"
#include "util/Bands.h"

namespace quillform {

// Each word built in a register and stored once.
void BitmapSink::PutRow(int y, const std::uint8_t* p) noexcept {
  const int w = map_.w;
  potrace_word* word = map_.map + static_cast<std::ptrdiff_t>(map_.h - 1 - y) * map_.dy;
  const auto bit = [this](const std::uint8_t* px) {
    return static_cast<potrace_word>(black_.Black(static_cast<unsigned>(px[0] + px[1] + px[2])));
  };
  int x = 0;
  for (; x + kWordBits <= w; x += kWordBits) {
    potrace_word bits = 0;
    for (int b = 0; b < kWordBits; ++b, p += 3) bits = bits << 1 | bit(p);
    *word++ = bits;
  }
  if (x < w) {
    const int n = w - x;
    potrace_word bits = 0;
    for (int b = 0; b < n; ++b, p += 3) bits = bits << 1 | bit(p);
    *word = bits << (kWordBits - n);
  }
}

namespace {

// Bands of at least this many rows; a small picture is not worth a thread.
constexpr int kBandRows = 256;

int RowBands(const QImage& image, int threads) {
  return BandCount(image.height(), kBandRows, std::max(threads, 1));
}

// Runs work(band, first, end, row) on each of `bands` bands of the picture's
// rows at once, with a buffer of one row of red, green, blue bytes for each
// band (RowSource::OverWhite). kPictureOk, or kPictureNoMemory when a band's
// buffer cannot be had (the other bands still run).
template <class Work>
int InRowBands(const QImage& image, int bands, const Work& work) {
  std::vector<int> codes(static_cast<std::size_t>(bands), kPictureOk);
  const auto rowBytes = static_cast<std::size_t>(image.width()) * 3;
  RunInBands(image.height(), bands, [&](int band, int first, int end) {
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[std::max<std::size_t>(rowBytes, 1)]);
    if (row == nullptr) {
      codes[static_cast<std::size_t>(band)] = kPictureNoMemory;
      return;
    }
    work(band, first, end, row.get());
  });
  for (const int code : codes) {
    if (code != kPictureOk) return code;
  }
  return kPictureOk;
}

// The plain road: rows over white straight into the bitmap at threshold.
int ThresholdRows(const QImage& image, double threshold, potrace_bitmap_t& bitmap, int threads) {
  return InRowBands(image, RowBands(image, threads), [&](int, int first, int end, std::uint8_t* row) {
    RowSource rows(image);
    BitmapSink sink(threshold, bitmap);
    for (int y = first; y < end; ++y) sink.PutRow(y, rows.OverWhite(y, row));
  });
}

// The histogram of the rows' sums, read straight from the rows.
int RowHistogram(const QImage& image, SumHistogram& histogram, int threads) {
  const int bands = RowBands(image, threads);
  std::vector<SumHistogram> parts(static_cast<std::size_t>(bands), SumHistogram{});
  const int code = InRowBands(image, bands, [&](int band, int first, int end, std::uint8_t* row) {
    // Four tallies taken in turn, so a run of equal pixels (white paper)
    // does not wait on one counter.
    std::array<SumHistogram, 4> tallies{};
    const int w = image.width();
    const auto add = [&](const std::uint8_t* p) {
      int x = 0;
      for (; x + 4 <= w; x += 4, p += 12) {
        ++tallies[0][static_cast<std::size_t>(p[0] + p[1] + p[2])];
        ++tallies[1][static_cast<std::size_t>(p[3] + p[4] + p[5])];
        ++tallies[2][static_cast<std::size_t>(p[6] + p[7] + p[8])];
        ++tallies[3][static_cast<std::size_t>(p[9] + p[10] + p[11])];
      }
      for (; x < w; ++x, p += 3) ++tallies[0][static_cast<std::size_t>(p[0] + p[1] + p[2])];
    };
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_Grayscale8) {
      // Straight from the picture's own rows: opaque, so over white they are
      // themselves.
      const bool grey = image.format() == QImage::Format_Grayscale8;
      for (int y = first; y < end; ++y) {
        const uchar* line = image.constScanLine(y);
        if (grey) {
          int x = 0;
          for (; x + 4 <= w; x += 4) {
            ++tallies[0][std::size_t{3} * line[x]];
            ++tallies[1][std::size_t{3} * line[x + 1]];
            ++tallies[2][std::size_t{3} * line[x + 2]];
            ++tallies[3][std::size_t{3} * line[x + 3]];
          }
          for (; x < w; ++x) ++tallies[0][std::size_t{3} * line[x]];
        } else {
          const auto* px = reinterpret_cast<const QRgb*>(line);
          int x = 0;
          const auto sum = [](QRgb c) {
            return static_cast<std::size_t>(qRed(c)) + static_cast<std::size_t>(qGreen(c)) +
                   static_cast<std::size_t>(qBlue(c));
          };
          for (; x + 4 <= w; x += 4) {
            ++tallies[0][sum(px[x])];
            ++tallies[1][sum(px[x + 1])];
            ++tallies[2][sum(px[x + 2])];
            ++tallies[3][sum(px[x + 3])];
          }
          for (; x < w; ++x) ++tallies[0][sum(px[x])];
        }
      }
    } else {
      RowSource rows(image);
      for (int y = first; y < end; ++y) add(rows.OverWhite(y, row));
    }
    SumHistogram& part = parts[static_cast<std::size_t>(band)];
    for (const SumHistogram& tally : tallies) {
      for (std::size_t s = 0; s < part.size(); ++s) part[s] += tally[s];
    }
  });
  if (code != kPictureOk) return code;
  histogram.fill(0);
  for (const SumHistogram& part : parts) {
    for (std::size_t s = 0; s < histogram.size(); ++s) histogram[s] += part[s];
  }
  return kPictureOk;
}

// The rows' sums as a plane, for the clean-up.
int RowPlane(const QImage& image, GreyPlane& plane, int threads) {
  plane = NewGreyPlane(image.width(), image.height());
  if (plane.sums == nullptr) return kPictureNoMemory;
  return InRowBands(image, RowBands(image, threads), [&](int, int first, int end, std::uint8_t* row) {
    const int w = image.width();
    if (image.format() == QImage::Format_Grayscale8) {  // opaque: over white it is itself
      for (int y = first; y < end; ++y) {
        const uchar* line = image.constScanLine(y);
        std::uint16_t* sums = plane.Row(y);
        for (int x = 0; x < w; ++x) sums[x] = static_cast<std::uint16_t>(3U * line[x]);
      }
    } else if (image.format() == QImage::Format_RGB32) {
      for (int y = first; y < end; ++y) {
        const auto* px = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::uint16_t* sums = plane.Row(y);
        for (int x = 0; x < w; ++x)
          sums[x] = static_cast<std::uint16_t>(qRed(px[x]) + qGreen(px[x]) + qBlue(px[x]));
      }
    } else {
      RowSource rows(image);
      for (int y = first; y < end; ++y) {
        const std::uint8_t* p = rows.OverWhite(y, row);
        std::uint16_t* sums = plane.Row(y);
        for (int x = 0; x < w; ++x, p += 3) sums[x] = static_cast<std::uint16_t>(p[0] + p[1] + p[2]);
      }
    }
  });
}

// Sums into one bitmap row's words (row y from the top), by the colour rule.
void PutSums(const SumThreshold& black, const std::uint16_t* sums, int y, potrace_bitmap_t& map) noexcept {
  const int w = map.w;
  potrace_word* word = map.map + static_cast<std::ptrdiff_t>(map.h - 1 - y) * map.dy;
  int x = 0;
  for (; x + kWordBits <= w; x += kWordBits) {
    potrace_word bits = 0;
    for (int b = 0; b < kWordBits; ++b)
      bits = bits << 1 | static_cast<potrace_word>(black.Black(sums[x + b]));
    *word++ = bits;
  }
  if (x < w) {
    const int n = w - x;
    potrace_word bits = 0;
    for (int b = 0; b < n; ++b) bits = bits << 1 | static_cast<potrace_word>(black.Black(sums[x + b]));
    *word = bits << (kWordBits - n);
  }
}

// The plane, upscaled by factor, thresholded into the bitmap.
int ThresholdPlane(const GreyPlane& plane, int factor, double threshold, potrace_bitmap_t& bitmap,
                   int threads) {
  const int height = bitmap.h;
  const int bands = BandCount(height, kBandRows, std::max(threads, 1));
  std::vector<int> codes(static_cast<std::size_t>(bands), kPictureOk);
  const SumThreshold black(threshold);
  RunInBands(height, bands, [&](int band, int first, int end) {
    std::unique_ptr<std::uint16_t[]> row;
    if (factor > 1) {
      row.reset(new (std::nothrow)
                    std::uint16_t[std::max<std::size_t>(static_cast<std::size_t>(bitmap.w), 1)]);
      if (row == nullptr) {
        codes[static_cast<std::size_t>(band)] = kPictureNoMemory;
        return;
      }
    }
    for (int y = first; y < end; ++y) {
      if (factor > 1) {
        UpscaledRow(plane, factor, y, row.get());
        PutSums(black, row.get(), y, bitmap);
      } else {
        PutSums(black, plane.Row(y), y, bitmap);
      }
    }
  });
  for (const int code : codes) {
    if (code != kPictureOk) return code;
  }
  return kPictureOk;
}

}  // namespace

int RowsToBitmap(const QImage& image, const BitmapSettings& settings, BitmapPtr& out, double& level,
                 int threads) {
  const int factor = std::clamp(settings.upscale, 1, kMaxUpscale);
  const bool cleanup = settings.highpassRadius > 0 || factor > 1;
  double threshold = settings.threshold;
  if (!cleanup) {
    if (settings.automatic) {
      SumHistogram histogram{};
      if (const int code = RowHistogram(image, histogram, threads); code != kPictureOk) return code;
      threshold = AutomaticThreshold(histogram);
    }
    BitmapPtr bitmap = NewBitmap(image.width(), image.height());
    if (bitmap == nullptr) return kPictureNoMemory;
    if (const int code = ThresholdRows(image, threshold, *bitmap, threads); code != kPictureOk) return code;
    level = threshold;
    out = std::move(bitmap);
    return kPictureOk;
  }
  GreyPlane plane;
  if (const int code = RowPlane(image, plane, threads); code != kPictureOk) return code;
  if (!HighPass(plane, settings.highpassRadius, std::max(threads, 1))) return kPictureNoMemory;
  // The level comes from the picture's own pixels after the high-pass; the
  // upscale only interpolates between them.
  if (settings.automatic) threshold = AutomaticThreshold(HistogramOf(plane, std::max(threads, 1)));
  const long long width = static_cast<long long>(image.width()) * factor;
  const long long height = static_cast<long long>(image.height()) * factor;
  if (width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max())
    return kPictureNoMemory;
  BitmapPtr bitmap = NewBitmap(static_cast<int>(width), static_cast<int>(height));
  if (bitmap == nullptr) return kPictureNoMemory;
  if (const int code = ThresholdPlane(plane, factor, threshold, *bitmap, threads); code != kPictureOk)
    return code;
  level = threshold;
  out = std::move(bitmap);
  return kPictureOk;
}

int PictureToBitmap(const char* source, const BitmapSettings& settings, BitmapPtr& out, double& level,
                    int threads) {
  // A plain PNG goes straight from libpng's rows into the bitmap; any other
  // file, or one that road gives back, is decoded whole.
  if (settings.Plain() && StreamPngToBitmap(source, settings.threshold, false, out)) {
    level = settings.threshold;
    return kPictureOk;
  }
  return DecodeToBitmap(source, settings, out, level, threads);
}

int DecodeToBitmap(const char* source, const BitmapSettings& settings, BitmapPtr& out, double& level,
                   int threads) {
  QImage image;
  DecodeRequest request;
  request.twoLevelBitmap = true;  // refused before decoding when the bitmap cannot hold it
  if (const int code = ReadPicture(source, image, request); code != kPictureOk) return code;
  return RowsToBitmap(image, settings, out, level, threads);
}

int PictureToBitmap(const char* source, double threshold, BitmapPtr& out, int threads) {
  BitmapSettings settings;
  settings.threshold = threshold;
  double level = threshold;
  return PictureToBitmap(source, settings, out, level, threads);
}

}  // namespace quillform
