// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/DrawCurves.h"

#include "trace/Cairo.h"
#include "trace/Potrace.h"

namespace quillform {

void DrawCurves(cairo_t* context, const potrace_state_t* trace, int height, FillColour colour) {
  if (trace == nullptr) return;
  const CairoSaveGuard saved(context);
  const double h = static_cast<double>(height);
  bool any = false;
  for (const potrace_path_t* path = trace->plist; path != nullptr; path = path->next) {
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

bool DrawTrace(cairo_t* context, const potrace_state_t* trace, int height, FillColour colour) {
  if (!IsCompleteTrace(trace)) return false;
  DrawCurves(context, trace, height, colour);
  return true;
}

bool DrawTraceScaled(cairo_t* context, const potrace_state_t* trace, int height, int scale,
                     FillColour colour) {
  if (scale <= 1) return DrawTrace(context, trace, height, colour);
  const CairoSaveGuard saved(context);
  cairo_scale(context, 1.0 / scale, 1.0 / scale);
  return DrawTrace(context, trace, height, colour);
}

}  // namespace quillform
