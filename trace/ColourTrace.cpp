// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/ColourTrace.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <numeric>
#include <thread>

#include "bitmap/Bitmap.h"
#include "picture/PictureResult.h"
#include "trace/DrawCurves.h"

namespace quillform {

namespace {

// Rec. 601 luma, enough to tell light from dark.
int Lightness(const Rgb& c) noexcept {
  return 299 * c.r + 587 * c.g + 114 * c.b;
}

// The mask of stack position `level`: every pixel whose colour sits there or
// higher, row 0 of the bitmap the picture's bottom row.
void FillMask(const ColourPicture& picture, const std::array<int, 256>& rank, int level, potrace_bitmap_t& mask) {
  const int w = picture.width;
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* line = picture.indices.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    potrace_word* word = mask.map + static_cast<std::ptrdiff_t>(picture.height - 1 - y) * mask.dy;
    int x = 0;
    for (; x + kWordBits <= w; x += kWordBits) {
      potrace_word bits = 0;
      for (int b = 0; b < kWordBits; ++b)
        bits = bits << 1U | static_cast<potrace_word>(rank[line[x + b]] >= level);
      *word++ = bits;
    }
    if (x < w) {
      const int n = w - x;
      potrace_word bits = 0;
      for (int b = 0; b < n; ++b) bits = bits << 1U | static_cast<potrace_word>(rank[line[x + b]] >= level);
      *word = bits << static_cast<unsigned>(kWordBits - n);
    }
  }
}

}  // namespace

int ColourTrace::Outlines() const noexcept {
  int n = 0;
  for (const ColourLayer& layer : layers) {
    if (layer.trace == nullptr) continue;
    for (const potrace_path_t* p = layer.trace->plist; p != nullptr; p = p->next) n += p->sign == '+' ? 1 : 0;
  }
  return n;
}

int TraceColourLayers(const ColourPicture& picture, const potrace_param_t& params, ColourTrace& out, int threads,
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
  std::array<int, 256> rank{};
  rank.fill(-1);  // the page and transparency are in no mask
  for (std::size_t level = 0; level < stack.size(); ++level)
    rank[static_cast<std::size_t>(stack[level])] = static_cast<int>(level);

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
      FillMask(picture, rank, static_cast<int>(level), *mask);
      PotraceStatePtr trace = TraceBitmap(params, *mask);
      mask.reset();
      if (IsCompleteTrace(trace.get())) result.layers[level].trace = std::move(trace);
    }
  };
  const int workers = std::clamp(threads, 1, std::max(static_cast<int>(stack.size()), 1));
  {
    std::vector<std::jthread> pool;
    pool.reserve(static_cast<std::size_t>(workers - 1));
    for (int t = 1; t < workers; ++t) pool.emplace_back(work);
    work();
  }
  if (noMemory.load()) return kPictureNoMemory;
  out = std::move(result);
  return kPictureOk;
}

int TraceInColour(const QImage& image, int colours, const potrace_param_t& params, ColourTrace& out, int threads) {
  ColourPicture reduced;
  if (const int code = ReduceColours(image, colours, reduced, threads); code != kPictureOk) return code;
  return TraceColourLayers(reduced, params, out, threads);
}

bool DrawColourTrace(cairo_t* context, const ColourTrace& trace) {
  if (!trace.pageTransparent) {
    cairo_save(context);
    cairo_rectangle(context, 0.0, 0.0, trace.width, trace.height);
    cairo_set_source_rgb(context, trace.page.r / 255.0, trace.page.g / 255.0, trace.page.b / 255.0);
    cairo_fill(context);
    cairo_restore(context);
  }
  bool all = true;
  for (const ColourLayer& layer : trace.layers) {
    const FillColour colour{layer.r / 255.0, layer.g / 255.0, layer.b / 255.0};
    all = DrawTrace(context, layer.trace.get(), trace.height, colour) && all;
  }
  return all;
}

}  // namespace quillform
