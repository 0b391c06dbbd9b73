// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/TraceRaster.h"

#include "trace/ColourTrace.h"
#include "trace/DrawCurves.h"
#include "trace/Potrace.h"
#include "trace/SystemCalls.h"
#include "util/Bands.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quillform {

namespace {

// Largest side cairo's image surfaces take.
constexpr int kMaxImageSide = 32767;

const cairo_user_data_key_t kPixelMemoryKey{};

struct PixelMemory {
  void* data;
  std::size_t bytes;
};

void ReleasePixelMemory(void* memory) {
  auto* block = static_cast<PixelMemory*>(memory);
  ::munmap(block->data, block->bytes);
  delete block;
}

// An ARGB32 surface whose pixels are already opaque white. The memory comes
// straight from the kernel with its pages mapped in one call (MAP_POPULATE),
// which on a page of 5100 x 6600 pixels saves tens of thousands of single page
// faults; opaque white is the byte 0xff throughout, whatever the byte order.
// Null when that is not possible, and the caller paints white itself.
cairo_surface_t* CreateWhiteSurface(int w, int h) {
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return nullptr;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
  if (stride <= 0) return nullptr;
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(h);
  void* data = detail::Calls().mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (data == MAP_FAILED) return nullptr;
  std::memset(data, 0xff, bytes);
  auto* block = new (std::nothrow) PixelMemory{data, bytes};
  cairo_surface_t* surface = block == nullptr
                                 ? nullptr
                                 : cairo_image_surface_create_for_data(static_cast<unsigned char*>(data),
                                                                       CAIRO_FORMAT_ARGB32, w, h, stride);
  if (surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kPixelMemoryKey, block, ReleasePixelMemory) !=
          CAIRO_STATUS_SUCCESS) {
    if (surface != nullptr) cairo_surface_destroy(surface);
    delete block;
    ::munmap(data, bytes);
    return nullptr;
  }
  return surface;
}

// Rows a band of the drawing takes at least; a small raster is drawn whole.
constexpr int kBandRows = 512;

// Draws into the raster with draw(context), which returns whether it drew
// everything. A tall raster is cut into bands of rows drawn at once on several
// threads, each through its own surface over the band's rows of the same
// memory, moved up by the band's first row: cairo's fills are most of a
// raster's cost, and each band fills only its own rows.
template <typename Draw>
bool DrawInBands(TraceRaster& raster, bool banded, const Draw& draw) {
  cairo_t* cr = raster.context.get();
  const int h = raster.height;
  const int bands = BandCount(h, kBandRows);
  if (bands == 1 || !banded) return draw(cr);

  cairo_surface_t* target = cairo_get_target(cr);
  cairo_surface_flush(target);
  unsigned char* pixels = cairo_image_surface_get_data(target);
  const int stride = cairo_image_surface_get_stride(target);
  std::vector<int> drawn(static_cast<std::size_t>(bands), 0);
  RunInBands(h, bands, [&](int b, int first, int last) {
    const CairoSurfacePtr band(
        cairo_image_surface_create_for_data(pixels + static_cast<std::ptrdiff_t>(first) * stride,
                                            CAIRO_FORMAT_ARGB32, raster.width, last - first, stride));
    const CairoContextPtr context(cairo_create(band.get()));
    cairo_translate(context.get(), 0.0, -first);
    const bool ok = draw(context.get()) && cairo_status(context.get()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_flush(band.get());
    drawn[static_cast<std::size_t>(b)] = ok ? 1 : 0;
  });
  cairo_surface_mark_dirty(target);
  return std::all_of(drawn.begin(), drawn.end(), [](int ok) { return ok != 0; });
}

bool DrawInBands(TraceRaster& raster, const potrace_state_t* trace) {
  return DrawInBands(raster, IsCompleteTrace(trace),
                     [&](cairo_t* context) { return DrawTrace(context, trace, raster.height); });
}

// A raster of w x h opaque white pixels (no pixels when cairo cannot make it).
TraceRaster WhiteRaster(int w, int h) {
  TraceRaster raster;
  raster.width = w;
  raster.height = h;
  cairo_surface_t* white = CreateWhiteSurface(w, h);
  raster.surface.reset(white != nullptr ? white : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  raster.context.reset(cairo_create(raster.surface.get()));
  cairo_t* cr = raster.context.get();
  if (cairo_surface_status(raster.surface.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_status(cr) != CAIRO_STATUS_SUCCESS)
    return raster;
  if (white == nullptr) {
    cairo_rectangle(cr, 0.0, 0.0, w, h);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_fill(cr);
  }
  cairo_surface_t* target = cairo_get_target(cr);
  cairo_surface_flush(target);
  raster.pixels = cairo_image_surface_get_data(target);
  raster.stride = cairo_image_surface_get_stride(target);
  return raster;
}

}  // namespace

TraceRaster::TraceRaster(TraceRaster&& other) noexcept
    : surface(std::move(other.surface)),
      context(std::move(other.context)),
      pixels(std::exchange(other.pixels, nullptr)),
      stride(std::exchange(other.stride, 0)),
      width(std::exchange(other.width, 0)),
      height(std::exchange(other.height, 0)) {}

TraceRaster& TraceRaster::operator=(TraceRaster&& other) noexcept {
  if (this != &other) {
    ReleaseTraceRaster(*this);
    surface = std::move(other.surface);
    context = std::move(other.context);
    pixels = std::exchange(other.pixels, nullptr);
    stride = std::exchange(other.stride, 0);
    width = std::exchange(other.width, 0);
    height = std::exchange(other.height, 0);
  }
  return *this;
}

TraceRaster RenderTraceRaster(const potrace_param_t* params, const potrace_bitmap_t* bitmap) {
  return RenderTraceRaster(params, bitmap, nullptr);
}

TraceRaster RenderTraceRaster(const potrace_param_t* params, const potrace_bitmap_t* bitmap,
                              PotraceStatePtr* kept_trace) {
  if (kept_trace != nullptr) kept_trace->reset();
  TraceRaster raster;
  if (params == nullptr || bitmap == nullptr) return raster;

  const int w = bitmap->w;
  const int h = bitmap->h;
  raster.width = w;
  raster.height = h;
  // The white pixels are made on a second thread while potrace traces: the
  // kernel's work of mapping a page's worth of memory no longer adds to the
  // trace's time. A raster cairo cannot make is not traced at all.
  const bool too_large = w > kMaxImageSide || h > kMaxImageSide;
  cairo_surface_t* white = nullptr;
  PotraceStatePtr trace;
  {
    std::jthread filler;
    try {
      filler = std::jthread([&white, w, h] { white = CreateWhiteSurface(w, h); });
    } catch (const std::system_error&) {
      // No thread to spare: the surface is made after the trace.
    }
    if (!too_large) trace = TraceBitmap(*params, *bitmap);
    if (!filler.joinable()) white = CreateWhiteSurface(w, h);
  }  // joined
  raster.surface.reset(white != nullptr ? white : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  raster.context.reset(cairo_create(raster.surface.get()));
  cairo_t* cr = raster.context.get();
  // Too large for cairo, or no memory: the raster has no pixels, and the trace
  // nobody can see is dropped.
  if (cairo_surface_status(raster.surface.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    return raster;
  }

  // The same pixels as the memory made white above.
  if (white == nullptr) {
    cairo_rectangle(cr, 0.0, 0.0, w, h);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_fill(cr);
  }

  const bool drawn = DrawInBands(raster, trace.get());
  if (kept_trace != nullptr && drawn) *kept_trace = std::move(trace);
  trace.reset();  // unless kept, the trace is freed as soon as it is drawn

  cairo_surface_t* target = cairo_get_target(cr);
  cairo_surface_flush(target);
  raster.pixels = cairo_image_surface_get_data(target);
  raster.stride = cairo_image_surface_get_stride(target);
  return raster;
}

TraceRaster RenderColourRaster(const ColourTrace& trace, bool* complete) {
  TraceRaster raster = WhiteRaster(trace.width, trace.height);
  bool drawn = false;
  if (raster.HasPixels()) {
    drawn = DrawInBands(raster, true, [&](cairo_t* context) { return DrawColourTrace(context, trace); });
    cairo_surface_t* target = cairo_get_target(raster.context.get());
    cairo_surface_flush(target);
  }
  if (complete != nullptr) *complete = drawn;
  return raster;
}

TraceRaster DrawTraceRaster(const potrace_state_t* trace, int width, int height) {
  TraceRaster raster;
  raster.width = width;
  raster.height = height;
  cairo_surface_t* white = CreateWhiteSurface(width, height);
  raster.surface.reset(white != nullptr ? white
                                        : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  raster.context.reset(cairo_create(raster.surface.get()));
  cairo_t* cr = raster.context.get();
  if (cairo_surface_status(raster.surface.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    return raster;
  }
  if (white == nullptr) {
    cairo_rectangle(cr, 0.0, 0.0, width, height);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_fill(cr);
  }
  static_cast<void>(DrawInBands(raster, trace));
  cairo_surface_t* target = cairo_get_target(cr);
  cairo_surface_flush(target);
  raster.pixels = cairo_image_surface_get_data(target);
  raster.stride = cairo_image_surface_get_stride(target);
  return raster;
}

void ReleaseTraceRaster(TraceRaster& raster) noexcept {
  raster.pixels = nullptr;
  raster.stride = 0;
  raster.width = 0;
  raster.height = 0;
  raster.context.reset();
  raster.surface.reset();
}

}  // namespace quillform
