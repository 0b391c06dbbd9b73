// SPDX-License-Identifier: GPL-3.0-or-later
// The bitmap settings: the automatic threshold (Otsu's split on the r+g+b
// sums), the high-pass filter and the upscale, each against hand-worked
// values or a naive computation written out here, never the code's own
// output.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "bitmap/Bitmap.h"
#include "picture/Cleanup.h"
#include "picture/Histogram.h"
#include "picture/PictureResult.h"
#include "picture/PictureToBitmap.h"

namespace quillform {
namespace {

// A grey picture from a function of (x, y).
template <typename Grey>
QImage GreyPicture(int w, int h, Grey grey) {
  QImage image(w, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) image.scanLine(y)[x] = static_cast<uchar>(std::clamp(grey(x, y), 0, 255));
  }
  return image;
}

// Pixel (x, y) of the bitmap, y counted from the top as in the picture.
bool BlackAt(const potrace_bitmap_t& bm, int x, int y) {
  return GetPixel(bm, x, bm.h - 1 - y);
}

// The largest sum a threshold makes black: the split it stands for.
int SplitOf(double t) {
  int k = -1;
  const SumThreshold black(t);
  for (int s = 0; s < kSumLevels; ++s) {
    if (black.Black(static_cast<unsigned>(s))) k = s;
  }
  return k;
}

SumHistogram HistogramOfSums(const std::vector<int>& sums) {
  SumHistogram h{};
  for (const int s : sums) ++h[static_cast<std::size_t>(s)];
  return h;
}

// Between-class variance of the split at k, straight from the pixels.
double NaiveBetween(const std::vector<int>& sums, int k) {
  double n0 = 0, n1 = 0, s0 = 0, s1 = 0;
  for (const int s : sums) {
    if (s <= k) {
      ++n0;
      s0 += s;
    } else {
      ++n1;
      s1 += s;
    }
  }
  if (n0 == 0 || n1 == 0) return -1;
  const double d = s0 / n0 - s1 / n1;
  return n0 * n1 * d * d / ((n0 + n1) * (n0 + n1));
}

TEST(AutomaticThreshold, HandWorkedLevels) {
  // Two flat greys a and b (sums 3a, 3b): every split from 3a to 3b - 1 ties,
  // the middle one is taken, and the level is the shortest decimal that
  // draws the line there.
  const struct {
    int a, b;
    double level;
    const char* text;
  } cases[] = {
      {60, 200, 0.509, "0.509"},   // splits 180..599, middle 389: 389 <= 765 t < 390
      {0, 255, 0.5, "0.50"},       // splits 0..764, middle 382: 382 <= 382.5 < 383
      {100, 101, 0.394, "0.394"},  // sums 300 and 303, middle split 301: 301 <= 301.41 < 302
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
    std::vector<int> sums(300, 3 * c.a);
    sums.resize(1000, 3 * c.b);
    const double t = AutomaticThreshold(HistogramOfSums(sums));
    EXPECT_EQ(t, c.level);
    EXPECT_EQ(ThresholdText(t), c.text);
  }
  // One grey: nothing to split, the default stays.
  EXPECT_EQ(OtsuSplit(HistogramOfSums(std::vector<int>(50, 300))), -1);
  EXPECT_EQ(AutomaticThreshold(HistogramOfSums(std::vector<int>(50, 300))), kDefaultThreshold);
}

TEST(AutomaticThreshold, EverySplitHasALevelThatDrawsTheLineThere) {
  for (int k = 0; k < kSumLevels - 1; ++k) {
    const double t = ThresholdForSplit(k);
    ASSERT_EQ(SplitOf(t), k) << t;
    ASSERT_EQ(std::strtod(ThresholdText(t).c_str(), nullptr), t);
    ASSERT_LE(ThresholdText(t).size(), 5U) << ThresholdText(t);  // "0.xyz" at most
  }
}

std::vector<int> NaiveHighPass(const std::vector<int>& in, int w, int h, int r);

// Overlapping modes, so the histogram has no empty stretch between them and
// a split one sum off the best is measurably worse; with the high-pass on,
// the level is the best split of the filtered greys.
TEST(AutomaticThreshold, BimodalPictureSplitsBetweenTheModesAtTheBestSplit) {
  std::mt19937 random(17);
  std::normal_distribution<double> dark(90, 25), light(170, 25);
  const QImage image = GreyPicture(90, 80, [&](int x, int) {
    return static_cast<int>(std::lround(x < 30 ? dark(random) : light(random)));
  });
  std::vector<int> picture;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) picture.push_back(3 * image.scanLine(y)[x]);
  }
  for (const int radius : {0, 3}) {
    SCOPED_TRACE(testing::Message() << "high-pass " << radius);
    const std::vector<int> sums =
        radius == 0 ? picture : NaiveHighPass(picture, image.width(), image.height(), radius);
    BitmapSettings settings;
    settings.automatic = true;
    settings.highpassRadius = radius;
    BitmapPtr bitmap;
    double level = 0;
    ASSERT_EQ(RowsToBitmap(image, settings, bitmap, level, 2), kPictureOk);
    const int k = SplitOf(level);
    double best = -1;
    int low = kSumLevels, high = -1;
    for (int s = 0; s < kSumLevels - 1; ++s) {
      best = std::max(best, NaiveBetween(sums, s));
      if (std::count(sums.begin(), sums.end(), s) > 0) low = std::min(low, s), high = std::max(high, s);
    }
    EXPECT_GT(k, low);
    EXPECT_LT(k, high);
    EXPECT_NEAR(NaiveBetween(sums, k), best, best * 1e-12);
    if (radius == 0) {
      EXPECT_GT(k, 3 * 90);
      EXPECT_LT(k, 3 * 170);
    }

    // The reported level, typed back as a fixed one, makes the same bits.
    BitmapSettings fixed = settings;
    fixed.automatic = false;
    fixed.threshold = std::strtod(ThresholdText(level).c_str(), nullptr);
    BitmapPtr again;
    double used = 0;
    ASSERT_EQ(RowsToBitmap(image, fixed, again, used, 1), kPictureOk);
    EXPECT_EQ(used, fixed.threshold);
    EXPECT_TRUE(std::equal(bitmap->map, bitmap->map + bitmap->dy * bitmap->h, again->map));
  }
}

// The high-pass written out the slow way: every mean summed afresh.
std::vector<int> NaiveHighPass(const std::vector<int>& in, int w, int h, int r) {
  std::vector<int> b = in;
  const auto pass = [&](bool across) {
    std::vector<int> out(b.size());
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int sum = 0;
        for (int i = -r; i <= r; ++i) {
          const int xx = across ? std::clamp(x + i, 0, w - 1) : x;
          const int yy = across ? y : std::clamp(y + i, 0, h - 1);
          sum += b[static_cast<std::size_t>(yy * w + xx)];
        }
        out[static_cast<std::size_t>(y * w + x)] = (sum + r) / (2 * r + 1);  // half up
      }
    }
    b = out;
  };
  for (int i = 0; i < 3; ++i) pass(true);
  for (int i = 0; i < 3; ++i) pass(false);
  std::vector<int> out(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) out[i] = std::clamp(kMidSum + in[i] - b[i], 0, 765);
  return out;
}

TEST(HighPass, EqualsTheFilterComputedNaively) {
  // Wide enough for several strips of columns on several threads, tall
  // enough for several bands of rows.
  const struct { int w, h, r; } cases[] = {{150, 140, 2}, {33, 7, 4}, {5, 3, 6}, {1, 1, 4}};
  std::mt19937 random(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " radius " << c.r);
    GreyPlane plane = NewGreyPlane(c.w, c.h);
    std::vector<int> in(static_cast<std::size_t>(c.w * c.h));
    for (int& s : in) s = static_cast<int>(random() % 766);
    std::copy(in.begin(), in.end(), plane.sums.get());
    ASSERT_TRUE(HighPass(plane, c.r, 4));
    const std::vector<int> expected = NaiveHighPass(in, c.w, c.h, c.r);
    for (int i = 0; i < c.w * c.h; ++i)
      ASSERT_EQ(plane.sums[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)])
          << "pixel " << i;
  }
}

TEST(HighPass, LightingRampDisappearsAndTheTextStays) {
  // Paper from grey 60 on the left to 250 on the right, in even steps, with
  // 2-pixel strokes at 40 % of the paper's grey.
  const int w = 200, h = 60;
  const auto stroke = [](int x, int y) {
    return (x % 25 < 2 && y > 15 && y < 45) || (y >= 29 && y < 31 && x > 10 && x < 190);
  };
  const auto paper = [w](int x) { return 60 + 190 * x / (w - 1); };
  const QImage image =
      GreyPicture(w, h, [&](int x, int y) { return stroke(x, y) ? paper(x) * 4 / 10 : paper(x); });

  BitmapSettings plain;
  BitmapPtr before;
  double level = 0;
  ASSERT_EQ(RowsToBitmap(image, plain, before, level), kPictureOk);
  EXPECT_TRUE(BlackAt(*before, 12, 5));  // the dark side is a blotch today

  // Every pixel of the upscaled bitmap, against the stroke it lies over:
  // stroke pixels black, paper more than a pixel from a stroke white.
  const auto nearStroke = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (stroke(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1))) return true;
      }
    }
    return false;
  };
  for (const BitmapSettings& settings : {BitmapSettings{0.45, false, 4, 1}, ScanSettings()}) {
    SCOPED_TRACE(testing::Message() << "threshold " << settings.threshold
                                    << (settings.automatic ? " auto" : "") << " upscale "
                                    << settings.upscale);
    BitmapPtr after;
    ASSERT_EQ(RowsToBitmap(image, settings, after, level, 3), kPictureOk);
    const int n = settings.upscale;
    ASSERT_EQ(after->w, w * n);
    ASSERT_EQ(after->h, h * n);
    int strokes = 0, strokesKept = 0, paperBlack = 0;
    for (int Y = 0; Y < h * n; ++Y) {
      for (int X = 0; X < w * n; ++X) {
        const bool black = BlackAt(*after, X, Y);
        if (stroke(X / n, Y / n)) {
          ++strokes;
          strokesKept += black ? 1 : 0;
        } else if (!nearStroke(X / n, Y / n)) {
          paperBlack += black ? 1 : 0;
        }
      }
    }
    EXPECT_EQ(strokesKept, strokes);
    EXPECT_EQ(paperBlack, 0);
  }
}

TEST(Upscale, RowsInterpolateAsWorkedByHand) {
  GreyPlane plane = NewGreyPlane(2, 1);
  plane.sums[0] = 0;
  plane.sums[1] = 765;
  const struct {
    int factor;
    std::vector<int> row;
  } cases[] = {
      {1, {0, 765}},
      {2, {0, 191, 574, 765}},                   // at -1/4, 1/4, 3/4, 5/4
      {3, {0, 0, 255, 510, 765, 765}},           // at -1/3, 0, 1/3, 2/3, 1, 4/3
      {4, {0, 0, 96, 287, 478, 669, 765, 765}},  // at -3/8 .. 11/8 in steps of 1/4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    std::vector<std::uint16_t> out(static_cast<std::size_t>(2 * c.factor));
    for (int y = 0; y < c.factor; ++y) {
      UpscaledRow(plane, c.factor, y, out.data());
      EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.row);
    }
  }
}

TEST(Upscale, AOnePixelDotBecomesABlockOfFactorSquaredPixels) {
  // A black dot at (5, 4) on white: upscaled by 2, each of the four new
  // pixels over it is 9/16 dot (sum 335, black at 0.5) and every other
  // pixel at most 3/16 (621, white); by 3 the middle one is the dot, its
  // four side neighbours 2/3 dot (255) and its corners 4/9 (425, white).
  const QImage image = GreyPicture(11, 9, [](int x, int y) { return x == 5 && y == 4 ? 0 : 255; });
  const struct {
    int factor;
    std::vector<std::pair<int, int>> black;
  } cases[] = {
      {2, {{10, 8}, {11, 8}, {10, 9}, {11, 9}}},
      {3, {{16, 13}, {15, 13}, {17, 13}, {16, 12}, {16, 14}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.factor);
    BitmapSettings settings;
    settings.upscale = c.factor;
    BitmapPtr bitmap;
    double level = 0;
    ASSERT_EQ(RowsToBitmap(image, settings, bitmap, level), kPictureOk);
    ASSERT_EQ(bitmap->w, 11 * c.factor);
    ASSERT_EQ(bitmap->h, 9 * c.factor);
    int blacks = 0;
    for (int y = 0; y < bitmap->h; ++y) {
      for (int x = 0; x < bitmap->w; ++x) blacks += BlackAt(*bitmap, x, y) ? 1 : 0;
    }
    EXPECT_EQ(blacks, static_cast<int>(c.black.size()));
    for (const auto& [x, y] : c.black) EXPECT_TRUE(BlackAt(*bitmap, x, y)) << x << ", " << y;
  }
}

}  // namespace
}  // namespace quillform
