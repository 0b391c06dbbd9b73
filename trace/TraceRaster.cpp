#include "trace/TraceRaster.h"

#include "trace/DrawCurves.h"
#include "trace/Potrace.h"

#include <utility>

namespace quillform {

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
  raster.surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  raster.context.reset(cairo_create(raster.surface.get()));
  cairo_t* cr = raster.context.get();
  // Too large for cairo, or no memory: the raster has no pixels, and a trace that
  // nobody can see is not worth its time.
  if (cairo_surface_status(raster.surface.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    return raster;
  }

  cairo_rectangle(cr, 0.0, 0.0, w, h);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_fill(cr);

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
