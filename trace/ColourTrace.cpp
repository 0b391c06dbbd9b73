// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/ColourTrace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <numeric>

#include "bitmap/Bitmap.h"
#include "picture/PictureResult.h"
#include "trace/DrawCurves.h"
#include "util/Bands.h"

namespace quillform {

namespace {

// Rec. 601 luma, enough to tell light from dark.
int Lightness(const Rgb& c) noexcept {
  return 299 * c.r + 587 * c.g + 114 * c.b;
}

// The mask of stack position `level` from the picture's stack positions (0
// for the page and transparency, else the position plus 1): every pixel at
// that position or higher, row 0 of the bitmap the picture's bottom row.
// Eight pixels at a time: with positions below 128, adding 127 - level to a
// byte sets its top bit exactly when the byte is above level, without a carry
// into the next byte, and one multiplication gathers the eight top bits, the
// first pixel's the highest.
void FillMask(const std::uint8_t* positions, int w, int h, int level, potrace_bitmap_t& mask) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kTops = 0x8080808080808080ULL;
  constexpr std::uint64_t kGather = 0x8040201008040201ULL;
  const std::uint64_t add = kOnes * static_cast<std::uint64_t>(127 - level);
  const auto eight = [&](const std::uint8_t* p) {
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return (((v + add) & kTops) >> 7U) * kGather >> 56U;
  };
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* line = positions + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    potrace_word* word = mask.map + static_cast<std::ptrdiff_t>(h - 1 - y) * mask.dy;
    int x = 0;
    for (; x + kWordBits <= w; x += kWordBits) {
      potrace_word bits = 0;
      for (int b = 0; b < kWordBits; b += 8)
        bits = bits << 8U | static_cast<potrace_word>(eight(line + x + b));
      *word++ = bits;
    }
    if (x < w) {
      const int n = w - x;
      potrace_word bits = 0;
      for (int b = 0; b < n; ++b) bits = bits << 1U | static_cast<potrace_word>(line[x + b] > level);
      *word = bits << static_cast<unsigned>(kWordBits - n);
    }
  }
}

constexpr int kBandRows = 256;

}  // namespace

LayerOutlines::LayerOutlines(const potrace_state_t& trace) {
  std::size_t paths = 0;
  std::size_t segments = 0;
  for (const potrace_path_t* p = trace.plist; p != nullptr; p = p->next) {
    ++paths;
    segments += static_cast<std::size_t>(std::max(p->curve.n, 0));
  }
  paths_.resize(paths);
  tags_.resize(segments);
  segments_ = std::make_unique<potrace_dpoint_t[][3]>(segments);
  std::size_t i = 0;
  std::size_t s = 0;
  for (const potrace_path_t* p = trace.plist; p != nullptr; p = p->next, ++i) {
    const auto n = static_cast<std::size_t>(std::max(p->curve.n, 0));
    potrace_path_t& copy = paths_[i];
    copy.area = p->area;
    copy.sign = p->sign;
    copy.curve.n = static_cast<int>(n);
    copy.curve.tag = tags_.data() + s;
    copy.curve.c = segments_.get() + s;
    std::copy_n(p->curve.tag, n, tags_.data() + s);
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t j = 0; j < 3; ++j) segments_[s + k][j] = p->curve.c[k][j];
    }
    copy.next = i + 1 < paths ? &paths_[i + 1] : nullptr;
    s += n;
  }
  state_.status = trace.status;
  state_.plist = paths_.empty() ? nullptr : paths_.data();
}

int ColourTrace::Outlines() const noexcept {
  int n = 0;
  for (const ColourLayer& layer : layers) {
    if (layer.trace == nullptr) continue;
    for (const potrace_path_t* p = layer.trace->state()->plist; p != nullptr; p = p->next)
      n += p->sign == '+' ? 1 : 0;
  }
  return n;
}

int TraceColourLayers(ColourPicture picture, const potrace_param_t& params, ColourTrace& out, int threads,
                      LayerOrder order) {
  // Every colour but the page's, in stacking order, bottom first; colours no
  // pixel kept have nothing to trace.
  std::vector<int> stack;
  for (int i = 0; i < static_cast<int>(picture.palette.size()); ++i) {
    if (i != picture.background && picture.areas[static_cast<std::size_t>(i)] > 0) stack.push_back(i);
  }
  std::stable_sort(stack.begin(), stack.end(), [&](int a, int b) {
    const auto ua = static_cast<std::size_t>(a);
    const auto ub = static_cast<std::size_t>(b);
    if (order == LayerOrder::kLightestFirst)
      return Lightness(picture.palette[ua]) > Lightness(picture.palette[ub]);
    return picture.areas[ua] > picture.areas[ub];
  });
  std::array<std::uint8_t, 256> position{};  // 0: the page and transparency, in no mask
  for (std::size_t level = 0; level < stack.size(); ++level)
    position[static_cast<std::size_t>(stack[level])] = static_cast<std::uint8_t>(level + 1);
  // The picture's indices become stack positions, in place.
  const int w = picture.width;
  const int h = picture.height;
  std::uint8_t* positions = picture.indices.get();
  RunInBands(h, BandCount(h, kBandRows, std::max(threads, 1)), [&](int, int first, int end) {
    std::uint8_t* p = positions + static_cast<std::size_t>(first) * static_cast<std::size_t>(w);
    std::uint8_t* stop = positions + static_cast<std::size_t>(end) * static_cast<std::size_t>(w);
    for (; p < stop; ++p) *p = position[*p];
  });

  ColourTrace result;
  result.width = picture.width;
  result.height = picture.height;
  if (picture.background >= 0) {
    result.pageTransparent = false;
    result.page = picture.palette[static_cast<std::size_t>(picture.background)];
  }
  result.layers.resize(stack.size());
  for (std::size_t level = 0; level < stack.size(); ++level) {
    const Rgb& c = picture.palette[static_cast<std::size_t>(stack[level])];
    result.layers[level].r = c.r;
    result.layers[level].g = c.g;
    result.layers[level].b = c.b;
  }

  const int workers = std::clamp(threads, 1, std::max(static_cast<int>(stack.size()), 1));
  // The cores the layers leave idle split each layer's page (TraceBitmap);
  // with as many layers as cores each layer is traced whole.
  const int partThreads = std::max(1, threads / workers);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> noMemory{false};
  const auto work = [&] {
    for (std::size_t level = next.fetch_add(1); level < stack.size() && !noMemory.load();
         level = next.fetch_add(1)) {
      BitmapPtr mask = NewBitmap(picture.width, picture.height);
      if (mask == nullptr) {
        noMemory.store(true);
        return;
      }
      FillMask(positions, w, h, static_cast<int>(level), *mask);
      PotraceStatePtr trace = TraceBitmap(params, *mask, partThreads);
      mask.reset();
      if (!IsCompleteTrace(trace.get())) continue;
      try {
        result.layers[level].trace = std::make_unique<const LayerOutlines>(*trace);
      } catch (const std::bad_alloc&) {
        noMemory.store(true);
        return;
      }
    }
  };
  RunOnThreads(workers, [&work](int) { work(); });
  if (noMemory.load()) return kPictureNoMemory;
  out = std::move(result);
  return kPictureOk;
}

int TraceInColour(const QImage& image, int colours, const potrace_param_t& params, ColourTrace& out,
                  int threads) {
  ColourPicture reduced;
  if (const int code = ReduceColours(image, colours, reduced, threads); code != kPictureOk) return code;
  return TraceColourLayers(std::move(reduced), params, out, threads);
}

void DrawColourPage(cairo_t* context, const ColourTrace& trace) {
  if (!trace.pageTransparent) {
    cairo_save(context);
    cairo_rectangle(context, 0.0, 0.0, trace.width, trace.height);
    cairo_set_source_rgb(context, trace.page.r / 255.0, trace.page.g / 255.0, trace.page.b / 255.0);
    cairo_fill(context);
    cairo_restore(context);
  }
}

bool DrawColourTrace(cairo_t* context, const ColourTrace& trace) {
  DrawColourPage(context, trace);
  bool all = true;
  for (const ColourLayer& layer : trace.layers) {
    const FillColour colour{layer.r / 255.0, layer.g / 255.0, layer.b / 255.0};
    all = DrawTrace(context, layer.trace != nullptr ? layer.trace->state() : nullptr, trace.height, colour) &&
          all;
  }
  return all;
}

}  // namespace quillform
