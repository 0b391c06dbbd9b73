// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/Colours.h"

#include <libimagequant.h>

#include <QRgb>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <unordered_map>

#include "picture/PictureResult.h"
#include "picture/Rows.h"
#include "util/Bands.h"

namespace quillform {

namespace {

struct LiqAttrDeleter {
  void operator()(liq_attr* attr) const noexcept { liq_attr_destroy(attr); }
};
struct LiqHistogramDeleter {
  void operator()(liq_histogram* histogram) const noexcept { liq_histogram_destroy(histogram); }
};
struct LiqImageDeleter {
  void operator()(liq_image* image) const noexcept { liq_image_destroy(image); }
};
struct LiqResultDeleter {
  void operator()(liq_result* result) const noexcept { liq_result_destroy(result); }
};
using LiqAttrPtr = std::unique_ptr<liq_attr, LiqAttrDeleter>;
using LiqHistogramPtr = std::unique_ptr<liq_histogram, LiqHistogramDeleter>;
using LiqImagePtr = std::unique_ptr<liq_image, LiqImageDeleter>;
using LiqResultPtr = std::unique_ptr<liq_result, LiqResultDeleter>;

// Below this alpha a pixel is transparent; above it, it is taken over white.
constexpr int kOpaqueAlpha = 128;

// The palette is chosen from at most about this many pixels, taken on a
// regular grid: a page of 600 dpi has over thirty million, and its colours are
// known long before that.
constexpr long long kSamplePixels = 1LL << 20;

// Colour counts the automatic choice tries, in order.
constexpr std::array<int, 11> kAutomaticSteps = {2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64};
// The quantiser's error, as a PSNR of the reduced picture, that the automatic
// count settles for, and how far below the most colours' it may stay.
constexpr double kAutomaticGoodDb = 30.0;
constexpr double kAutomaticShortfallDb = 1.5;

constexpr int kBandRows = 256;

std::uint8_t Over(int c, int a) noexcept {
  return static_cast<std::uint8_t>((c * a + 255 * (255 - a) + 127) / 255);
}

// A pixel over white, or false when it is transparent.
bool Opaque(QRgb px, Rgb& out) noexcept {
  const int a = qAlpha(px);
  if (a < kOpaqueAlpha) return false;
  if (a == 255) {
    out = Rgb{static_cast<std::uint8_t>(qRed(px)), static_cast<std::uint8_t>(qGreen(px)),
              static_cast<std::uint8_t>(qBlue(px))};
  } else {
    out = Rgb{Over(qRed(px), a), Over(qGreen(px), a), Over(qBlue(px), a)};
  }
  return true;
}

// Row y as 0xAARRGGBB words; the picture's own row where it has that layout.
const QRgb* ArgbRow(const QImage& image, RowSource& rows, int y) {
  const QImage::Format f = image.format();
  if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32)
    return reinterpret_cast<const QRgb*>(image.constScanLine(y));
  return rows.Argb(y);
}

struct Lab {
  float l = 0;
  float a = 0;
  float b = 0;
};

float Linear(int c) noexcept {
  const float v = static_cast<float>(c) / 255.0F;
  return v <= 0.04045F ? v / 12.92F : std::pow((v + 0.055F) / 1.055F, 2.4F);
}

// Oklab: distances in it follow how different colours look.
Lab ToLab(int r8, int g8, int b8) noexcept {
  const float r = Linear(r8);
  const float g = Linear(g8);
  const float b = Linear(b8);
  const float l = std::cbrt(0.4122214708F * r + 0.5363325363F * g + 0.0514459929F * b);
  const float m = std::cbrt(0.2119034982F * r + 0.6806995451F * g + 0.1073969566F * b);
  const float s = std::cbrt(0.0883024619F * r + 0.2817188376F * g + 0.6299787005F * b);
  return Lab{0.2104542553F * l + 0.7936177850F * m - 0.0040720468F * s,
             1.9779984951F * l - 2.4285922050F * m + 0.4505937099F * s,
             0.0259040371F * l + 0.7827717662F * m - 0.8086757660F * s};
}

// Nearest palette colour of each pixel, looked up by the pixel's top six bits
// per channel and worked out the first time a cell is met.
class NearestColour {
 public:
  explicit NearestColour(const std::vector<Lab>& palette) : palette_(palette) {}
  [[nodiscard]] bool Ready() const noexcept { return cells_ != nullptr; }

  std::uint8_t Of(Rgb c) noexcept {
    const std::size_t cell = (std::size_t{c.r} >> 2U) << 12U | (std::size_t{c.g} >> 2U) << 6U | (c.b >> 2U);
    std::uint8_t& known = cells_[cell];
    if (known == kUnknown) known = Find(c);
    return known;
  }

 private:
  static constexpr std::uint8_t kUnknown = 0xff;
  static constexpr std::size_t kCells = std::size_t{1} << 18U;

  std::uint8_t Find(Rgb c) const noexcept {
    // The middle of the cell, so a cell's answer does not depend on which of
    // its colours came first.
    const Lab p = ToLab(c.r | 2, c.g | 2, c.b | 2);
    std::size_t best = 0;
    float bestDistance = INFINITY;
    for (std::size_t i = 0; i < palette_.size(); ++i) {
      const float dl = p.l - palette_[i].l;
      const float da = p.a - palette_[i].a;
      const float db = p.b - palette_[i].b;
      const float d = dl * dl + da * da + db * db;
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    return static_cast<std::uint8_t>(best);
  }

  const std::vector<Lab>& palette_;
  std::unique_ptr<std::uint8_t[]> cells_{new (std::nothrow) std::uint8_t[kCells]};

 public:
  void Clear() noexcept {
    if (cells_ != nullptr) std::fill_n(cells_.get(), kCells, kUnknown);
  }
};

// How much more a sampled pixel inside a flat region counts than one on an
// edge (a pixel with a neighbour more than kFlatStep away in some channel).
// Antialiasing makes a blend of its two sides all along every edge: counted
// in full, the blends of a page of small text outweigh a colour of its own
// (an orange went into the yellow for a pink-grey of black text's edges).
constexpr std::uint8_t kFlatWeight = 8;
constexpr int kFlatStep = 16;

bool Close(const Rgb& a, const Rgb& b) noexcept {
  return std::abs(a.r - b.r) <= kFlatStep && std::abs(a.g - b.g) <= kFlatStep &&
         std::abs(a.b - b.b) <= kFlatStep;
}

// The opaque pixels on a grid, as red, green, blue and a weight (1 on an
// edge, kFlatWeight inside a flat region) for the quantiser.
int Sample(const QImage& image, std::vector<std::uint8_t>& rgba) {
  const int w = image.width();
  const int h = image.height();
  const long long pixels = static_cast<long long>(w) * h;
  int step = 1;
  while (pixels / (static_cast<long long>(step) * step) > kSamplePixels) ++step;
  RowSource rows(image);
  const auto width = static_cast<std::size_t>(w);
  std::vector<QRgb> above(width), here(width), below(width);
  const auto copy = [&](int y, std::vector<QRgb>& into) {
    const QRgb* row = ArgbRow(image, rows, std::clamp(y, 0, h - 1));
    if (row == nullptr) return false;
    std::copy_n(row, width, into.begin());
    return true;
  };
  for (int y = step / 2; y < h; y += step) {
    if (!copy(y - 1, above) || !copy(y, here) || !copy(y + 1, below)) return kPictureNoMemory;
    for (int x = step / 2; x < w; x += step) {
      Rgb c;
      if (!Opaque(here[static_cast<std::size_t>(x)], c)) continue;
      bool flat = true;
      for (const QRgb n : {here[static_cast<std::size_t>(std::max(x - 1, 0))],
                           here[static_cast<std::size_t>(std::min(x + 1, w - 1))],
                           above[static_cast<std::size_t>(x)], below[static_cast<std::size_t>(x)]}) {
        Rgb nc;
        flat = flat && Opaque(n, nc) && Close(c, nc);
      }
      rgba.insert(rgba.end(), {c.r, c.g, c.b, flat ? kFlatWeight : std::uint8_t{1}});
    }
  }
  return kPictureOk;
}

std::vector<Rgb> PaletteOf(liq_result* result) {
  std::vector<Rgb> palette;
  const liq_palette* p = liq_get_palette(result);
  for (unsigned i = 0; i < p->count; ++i)
    palette.push_back(Rgb{p->entries[i].r, p->entries[i].g, p->entries[i].b});
  return palette;
}

// The palette for the sample: `colours` of them, or the automatic count.
int ChoosePalette(const std::vector<std::uint8_t>& rgba, int colours, std::vector<Rgb>& palette) {
  palette.clear();
  if (rgba.empty()) return kPictureOk;
  // The sample's colours in cells of six bits a channel, each cell as the
  // mean of its pixels with their count: a photo's million distinct colours
  // become some ten thousand, which the quantiser works through many times
  // faster, and a cell is finer than any step between two palette colours.
  // A histogram is used up by one quantisation, so each count tried gets a
  // fresh one made from these.
  struct Cell {
    std::uint32_t r = 0, g = 0, b = 0, count = 0, pixels = 0;
  };
  std::unordered_map<std::uint32_t, Cell> cells;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    Cell& cell = cells[(std::uint32_t{rgba[i]} >> 2U) << 12U | (std::uint32_t{rgba[i + 1]} >> 2U) << 6U |
                       (std::uint32_t{rgba[i + 2]} >> 2U)];
    const std::uint32_t weight = rgba[i + 3];
    cell.r += rgba[i] * weight;
    cell.g += rgba[i + 1] * weight;
    cell.b += rgba[i + 2] * weight;
    cell.count += weight;
    ++cell.pixels;
  }
  // Weighted for the palette; by plain pixel counts for judging how close a
  // count of colours comes, since every pixel, edge or not, counts alike in
  // the picture.
  std::vector<liq_histogram_entry> weighted;
  std::vector<liq_histogram_entry> plain;
  weighted.reserve(cells.size());
  plain.reserve(cells.size());
  for (const auto& entry : cells) {
    const Cell& cell = entry.second;
    const auto mean = [&cell](std::uint32_t sum) {
      return static_cast<unsigned char>((sum + cell.count / 2) / cell.count);
    };
    const liq_color c{mean(cell.r), mean(cell.g), mean(cell.b), 255};
    weighted.push_back(liq_histogram_entry{c, cell.count});
    plain.push_back(liq_histogram_entry{c, cell.pixels});
  }
  const LiqAttrPtr attr(liq_attr_create());
  if (attr == nullptr) return kPictureNoMemory;

  const auto quantise = [&](int n, double& error, std::vector<liq_histogram_entry>& entries) -> bool {
    const LiqHistogramPtr histogram(liq_histogram_create(attr.get()));
    if (histogram == nullptr || liq_set_max_colors(attr.get(), n) != LIQ_OK ||
        liq_histogram_add_colors(histogram.get(), attr.get(), entries.data(),
                                 static_cast<int>(entries.size()), 0) != LIQ_OK)
      return false;
    liq_result* raw = nullptr;
    if (liq_histogram_quantize(histogram.get(), attr.get(), &raw) != LIQ_OK || raw == nullptr) return false;
    const LiqResultPtr result(raw);
    palette = PaletteOf(result.get());
    error = liq_get_quantization_error(result.get());
    return true;
  };
  double error = 0;
  if (colours != kAutomaticColours) return quantise(colours, error, weighted) ? kPictureOk : kPictureNoMemory;

  // Every count is tried (on the sample's histogram, which is quick), then the
  // fewest colours are taken that come within kAutomaticShortfallDb of the
  // most, or reach kAutomaticGoodDb: beyond that, colours cost outlines and
  // bytes for little a viewer sees.
  std::vector<int> counts;
  std::vector<double> psnr;
  for (const int n : kAutomaticSteps) {
    if (!quantise(n, error, plain)) return kPictureNoMemory;
    counts.push_back(n);
    psnr.push_back(10.0 * std::log10(255.0 * 255.0 / std::max(error, 1e-3)));
    // Fewer colours in the picture than asked for: there are no more to find.
    if (static_cast<int>(palette.size()) < n) break;
  }
  const double enough = std::min(kAutomaticGoodDb, psnr.back() - kAutomaticShortfallDb);
  std::size_t pick = 0;
  while (pick + 1 < psnr.size() && psnr[pick] < enough) ++pick;
  return quantise(counts[pick], error, weighted) ? kPictureOk : kPictureNoMemory;
}

// Equal colours become one.
void Deduplicate(std::vector<Rgb>& palette) {
  std::vector<Rgb> unique;
  for (const Rgb& c : palette) {
    if (std::find(unique.begin(), unique.end(), c) == unique.end()) unique.push_back(c);
  }
  palette = std::move(unique);
}

// A colour that holds at least half the pixels of its palette entry is a flat
// region's own colour: the entry becomes it exactly, where the quantiser's
// average would have drifted towards the region's antialiased edges.
void SnapToFlatColours(std::vector<Rgb>& palette, const std::vector<std::uint8_t>& rgba) {
  if (palette.empty()) return;
  std::vector<Lab> lab;
  for (const Rgb& c : palette) lab.push_back(ToLab(c.r, c.g, c.b));
  NearestColour nearest(lab);
  if (!nearest.Ready()) return;
  nearest.Clear();
  std::vector<std::unordered_map<std::uint32_t, std::int64_t>> counts(palette.size());
  std::vector<std::int64_t> totals(palette.size(), 0);
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const Rgb c{rgba[i], rgba[i + 1], rgba[i + 2]};
    const std::uint8_t entry = nearest.Of(c);
    ++counts[entry][std::uint32_t{c.r} << 16U | std::uint32_t{c.g} << 8U | c.b];
    ++totals[entry];
  }
  for (std::size_t e = 0; e < palette.size(); ++e) {
    std::uint32_t best = 0;
    std::int64_t bestCount = 0;
    for (const auto& [colour, count] : counts[e]) {
      if (count > bestCount || (count == bestCount && colour < best)) {
        best = colour;
        bestCount = count;
      }
    }
    if (bestCount > 0 && 2 * bestCount >= totals[e]) {
      palette[e] = Rgb{static_cast<std::uint8_t>(best >> 16U), static_cast<std::uint8_t>(best >> 8U),
                       static_cast<std::uint8_t>(best)};
    }
  }
}

}  // namespace

int ReduceColours(const QImage& image, int colours, ColourPicture& out, int threads) {
  if (colours != kAutomaticColours) colours = std::clamp(colours, kMinColours, kMaxColours);
  const int w = image.width();
  const int h = image.height();
  std::vector<std::uint8_t> rgba;
  std::vector<Rgb> palette;
  try {
    if (const int code = Sample(image, rgba); code != kPictureOk) return code;
    if (const int code = ChoosePalette(rgba, colours, palette); code != kPictureOk) return code;
    SnapToFlatColours(palette, rgba);
    Deduplicate(palette);
  } catch (const std::bad_alloc&) {
    return kPictureNoMemory;
  }
  rgba = {};

  const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::unique_ptr<std::uint8_t[]> indices(new (std::nothrow) std::uint8_t[std::max<std::size_t>(pixels, 1)]);
  if (indices == nullptr) return kPictureNoMemory;
  std::vector<Lab> lab;
  lab.reserve(palette.size());
  for (const Rgb& c : palette) lab.push_back(ToLab(c.r, c.g, c.b));

  const int bands = BandCount(h, kBandRows, std::max(threads, 1));
  std::vector<std::vector<std::int64_t>> areas(static_cast<std::size_t>(bands),
                                               std::vector<std::int64_t>(palette.size(), 0));
  std::vector<int> codes(static_cast<std::size_t>(bands), kPictureOk);
  RunInBands(h, bands, [&](int band, int first, int end) {
    NearestColour nearest(lab);
    if (!nearest.Ready()) {
      codes[static_cast<std::size_t>(band)] = kPictureNoMemory;
      return;
    }
    nearest.Clear();
    RowSource rows(image);
    std::vector<std::int64_t>& area = areas[static_cast<std::size_t>(band)];
    for (int y = first; y < end; ++y) {
      const QRgb* row = ArgbRow(image, rows, y);
      if (row == nullptr) {
        codes[static_cast<std::size_t>(band)] = kPictureNoMemory;
        return;
      }
      std::uint8_t* line = indices.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
      for (int x = 0; x < w; ++x) {
        Rgb c;
        if (palette.empty() || !Opaque(row[x], c)) {
          line[x] = kTransparentIndex;
          continue;
        }
        line[x] = nearest.Of(c);
        ++area[line[x]];
      }
    }
  });
  for (const int code : codes) {
    if (code != kPictureOk) return code;
  }

  ColourPicture result;
  result.width = w;
  result.height = h;
  result.palette = std::move(palette);
  result.indices = std::move(indices);
  result.areas.assign(result.palette.size(), 0);
  for (const std::vector<std::int64_t>& part : areas) {
    for (std::size_t i = 0; i < part.size(); ++i) result.areas[i] += part[i];
  }
  // The page: the colour on most of the border, transparency counted as one.
  std::vector<std::int64_t> border(result.palette.size() + 1, 0);
  const auto tally = [&](int x, int y) {
    const std::uint8_t i = result.At(x, y);
    ++border[i == kTransparentIndex ? result.palette.size() : i];
  };
  for (int x = 0; x < w; ++x) {
    tally(x, 0);
    if (h > 1) tally(x, h - 1);
  }
  for (int y = 1; y + 1 < h; ++y) {
    tally(0, y);
    if (w > 1) tally(w - 1, y);
  }
  const auto most = static_cast<std::size_t>(std::max_element(border.begin(), border.end()) - border.begin());
  result.background = w > 0 && h > 0 && most < result.palette.size() ? static_cast<int>(most) : -1;
  out = std::move(result);
  return kPictureOk;
}

}  // namespace quillform
