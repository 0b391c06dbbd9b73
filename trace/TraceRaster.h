// SPDX-License-Identifier: GPL-3.0-or-later
// The on-screen form of a trace: the traced shapes black on white, one raster
// pixel per bitmap pixel, rows from the top of the picture down.
#pragma once

#include "trace/Cairo.h"
#include "trace/Potrace.h"

#include <potracelib.h>

namespace quillform {

// Owns its image surface and drawing context; move-only, released exactly once
// (by ReleaseTraceRaster or the destructor). A moved-from or released raster is
// empty: no surface, no context, null pixels, zero sizes.
struct TraceRaster {
  CairoSurfacePtr surface;
  CairoContextPtr context;

  // Pixel memory of the surface, `height` rows of `stride` bytes, valid until the
  // raster is released; null when cairo could not make the surface (a raster
  // without pixels is shown as no raster at all).
  //
  // Byte order for whoever reads it: cairo's CAIRO_FORMAT_ARGB32, one
  // native-endian 32-bit word per pixel, alpha in the top byte, then red, green,
  // blue, colour premultiplied by alpha. On this little-endian machine the bytes
  // of a pixel therefore lie in memory as blue, green, red, alpha. Read whole
  // 32-bit words, or wrap the memory as QImage::Format_ARGB32_Premultiplied
  // (the same native-endian words), and never as four bytes in A, R, G, B order.
  // Every pixel is opaque once rendered.
  unsigned char* pixels = nullptr;
  // Bytes from one row to the next; use it, not 4 * width.
  int stride = 0;
  int width = 0;
  int height = 0;

  TraceRaster() = default;
  TraceRaster(TraceRaster&& other) noexcept;
  TraceRaster& operator=(TraceRaster&& other) noexcept;
  TraceRaster(const TraceRaster&) = delete;
  TraceRaster& operator=(const TraceRaster&) = delete;
  ~TraceRaster() = default;

  [[nodiscard]] bool HasPixels() const noexcept { return pixels != nullptr; }
};

// Paints a raster of the bitmap's size white, traces the bitmap with `params`,
// draws the result black and frees the trace at once. A trace that potrace could
// not finish leaves the raster white. Without a bitmap or parameters the result
// is an empty raster; when cairo cannot make a surface of that size the raster
// has the sizes but no pixels, and nothing is traced.
[[nodiscard]] TraceRaster RenderTraceRaster(const potrace_param_t* params, const potrace_bitmap_t* bitmap);

// The same, and the trace is kept instead of freed: `kept_trace` (when not null)
// receives the complete trace that the raster shows, or null when there is none
// (no bitmap or parameters, a trace potrace could not finish, or a raster too
// large to trace). An export can write that trace with the WriteVectorFile that
// takes one, while the bitmap and the parameters stay the same, instead of
// tracing again.
[[nodiscard]] TraceRaster RenderTraceRaster(const potrace_param_t* params, const potrace_bitmap_t* bitmap,
                                            PotraceStatePtr* kept_trace);

struct ColourTrace;

// A raster of the colour trace's size: white, then the trace's page colour and
// its layers drawn by DrawColourTrace. complete (when not null) tells whether
// every layer was drawn; a layer without a complete trace is left out.
[[nodiscard]] TraceRaster RenderColourRaster(const ColourTrace& trace, bool* complete = nullptr);

// Draws a trace made earlier (potrace's result for a width x height bitmap)
// into a new raster as RenderTraceRaster does, for a caller that traced and
// showed the outlines some other way first. A trace that potrace could not
// finish, or none, leaves the raster white; a raster cairo cannot make has
// the sizes but no pixels.
[[nodiscard]] TraceRaster DrawTraceRaster(const potrace_state_t* trace, int width, int height);

// Releases the context and the surface with its pixels and empties the raster.
// Harmless on an empty raster.
void ReleaseTraceRaster(TraceRaster& raster) noexcept;

}  // namespace quillform
