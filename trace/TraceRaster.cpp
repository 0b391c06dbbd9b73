#include "trace/TraceRaster.h"

#include "trace/DrawCurves.h"
#include "trace/Potrace.h"

#include <sys/mman.h>

#include <cstring>
#include <new>
#include <utility>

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
  void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (data == MAP_FAILED) return nullptr;
  std::memset(data, 0xff, bytes);
  auto* block = new (std::nothrow) PixelMemory{data, bytes};
  cairo_surface_t* surface = block == nullptr ? nullptr
                                              : cairo_image_surface_create_for_data(
                                                    static_cast<unsigned char*>(data), CAIRO_FORMAT_ARGB32,
                                                    w, h, stride);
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
  cairo_surface_t* white = CreateWhiteSurface(w, h);
  raster.surface.reset(white != nullptr ? white : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  raster.context.reset(cairo_create(raster.surface.get()));
  cairo_t* cr = raster.context.get();
  // Too large for cairo, or no memory: the raster has no pixels, and a trace that
  // nobody can see is not worth its time.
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

  {
    PotraceStatePtr trace = TraceBitmap(*params, *bitmap);
    const bool drawn = DrawTrace(cr, trace.get(), h);
    if (kept_trace != nullptr && drawn) *kept_trace = std::move(trace);
  }  // unless kept, the trace is freed as soon as it is drawn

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
