// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/DrawCurves.h"

#include "trace/Cairo.h"
#include "trace/Potrace.h"

#include <algorithm>

namespace quillform {

void DrawCurves(cairo_t* context, const potrace_state_t* trace, int height, FillColour colour) {
  if (trace == nullptr) return;
  DrawCurves(context, PathRange{trace->plist, nullptr}, height, colour);
}

void DrawCurves(cairo_t* context, PathRange paths, int height, FillColour colour) {
  const CairoSaveGuard saved(context);
  const double h = static_cast<double>(height);
  bool any = false;
  for (const potrace_path_t* path = paths.first; path != paths.end && path != nullptr; path = path->next) {
    const potrace_curve_t& curve = path->curve;
    const int n = curve.n;
    // The start point is the end of the last segment, so a path without
    // segments has none and is skipped.
    if (n <= 0) continue;
    any = true;
    const potrace_dpoint_t(*c)[3] = curve.c;
    cairo_move_to(context, c[n - 1][2].x, h - c[n - 1][2].y);
    for (int i = 0; i < n; ++i) {
      switch (curve.tag[i]) {
        case POTRACE_CURVETO:
          cairo_curve_to(context, c[i][0].x, h - c[i][0].y, c[i][1].x, h - c[i][1].y, c[i][2].x,
                         h - c[i][2].y);
          break;
        case POTRACE_CORNER:
          cairo_line_to(context, c[i][1].x, h - c[i][1].y);
          cairo_line_to(context, c[i][2].x, h - c[i][2].y);
          break;
        default: break;
      }
    }
  }
  // One fill for the whole trace. Potrace runs outlines one way round and
  // holes the other, and no two outlines overlap, so under the winding rule
  // every outline with its holes covers what a fill of its own would; but
  // cairo's vector surfaces do their bookkeeping per fill, which on a page of
  // ten thousand outlines cost many times the drawing.
  if (any) {
    cairo_set_source_rgb(context, colour.red, colour.green, colour.blue);
    cairo_fill(context);
  }
}

std::vector<PathRange> CutIntoChunks(const potrace_state_t* trace, std::size_t chunk_segments,
                                     std::size_t max_chunks) {
  std::vector<PathRange> chunks;
  if (trace == nullptr || trace->plist == nullptr) return chunks;
  std::size_t total = 0;
  for (const potrace_path_t* path = trace->plist; path != nullptr; path = path->next)
    total += static_cast<std::size_t>(std::max(path->curve.n, 0));
  const std::size_t size =
      std::max({chunk_segments, std::size_t{1}, total / std::max(max_chunks, std::size_t{1})});
  chunks.push_back({trace->plist, nullptr});
  std::size_t in_chunk = 0;  // segments of the chunk being gathered
  std::size_t done = 0;      // segments of the paths before this one
  for (const potrace_path_t* path = trace->plist; path != nullptr; path = path->next) {
    // A new chunk only where something is left to draw in it.
    if (path->sign == '+' && in_chunk >= size && done < total) {
      chunks.back().end = path;
      chunks.push_back({path, nullptr});
      in_chunk = 0;
    }
    const auto n = static_cast<std::size_t>(std::max(path->curve.n, 0));
    in_chunk += n;
    done += n;
  }
  return chunks;
}

bool DrawTrace(cairo_t* context, const potrace_state_t* trace, int height, FillColour colour) {
  if (!IsCompleteTrace(trace)) return false;
  DrawCurves(context, trace, height, colour);
  return true;
}

bool DrawTraceScaled(cairo_t* context, const potrace_state_t* trace, int height, int scale,
                     FillColour colour) {
  if (!IsCompleteTrace(trace)) return false;
  DrawCurvesScaled(context, PathRange{trace->plist, nullptr}, height, scale, colour);
  return true;
}

void DrawCurvesScaled(cairo_t* context, PathRange paths, int height, int scale, FillColour colour) {
  if (scale <= 1) return DrawCurves(context, paths, height, colour);
  const CairoSaveGuard saved(context);
  cairo_scale(context, 1.0 / scale, 1.0 / scale);
  DrawCurves(context, paths, height, colour);
}

}  // namespace quillform
