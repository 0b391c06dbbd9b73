// SPDX-License-Identifier: GPL-3.0-or-later
// The one routine that turns a trace into cairo paths and black fills. The screen
// raster and every exported file draw through it, so they show the same shapes.
#pragma once

#include <cairo.h>
#include <potracelib.h>

#include <cstddef>
#include <vector>

namespace quillform {

// The solid colour a trace is filled with, each part from 0 to 1.
struct FillColour {
  double red = 0.0;
  double green = 0.0;
  double blue = 0.0;
};
inline constexpr FillColour kBlack{};

// Draws the path list of `trace` on `context`, mirroring every point (x, y) to
// (x, height - y) with no scaling: one bitmap pixel is one unit of the target.
// Every path is a sub-path of one cairo path, filled once in `colour` (opaque black unless told) with
// the default (winding) fill rule: potrace's outlines ('+') and holes ('-') run
// opposite ways round, so each outline is filled less its holes. Nothing is
// stroked and no sub-path is closed explicitly. The context's graphics state is
// the same afterwards. A null trace draws nothing; a path without segments adds
// nothing. The status of the trace is not looked at: see DrawTrace.
void DrawCurves(cairo_t* context, const potrace_state_t* trace, int height, FillColour colour = kBlack);

// A stretch of a trace's path list: the paths from `first` up to, not
// including, `end` (null: to the end of the list), in list order.
struct PathRange {
  const potrace_path_t* first = nullptr;
  const potrace_path_t* end = nullptr;
};

// DrawCurves for the paths of `paths` alone, in one fill.
void DrawCurves(cairo_t* context, PathRange paths, int height, FillColour colour = kBlack);

// How many segments a chunk of a trace gathers before the next outline starts
// a new one, and the most chunks a trace is cut into (beyond that the chunks
// grow).
inline constexpr std::size_t kChunkSegments = 10000;
inline constexpr std::size_t kMaxChunks = 64;

// Cuts a trace's path list into consecutive ranges of about chunk_segments
// segments each (more when the trace has over max_chunks times that), cut only
// before an outline (sign '+'). Potrace lists every outline followed directly
// by its holes, so each chunk holds its outlines with their holes and one
// winding fill per chunk, chunk after chunk, paints what one fill of the whole
// trace does: an outline inside a hole lies in a later chunk and paints over
// the white of that hole. A trace of fewer than chunk_segments segments is one
// chunk, and no chunk but the first is without segments. The cut depends on
// the trace alone. A null trace or an empty list gives no chunk.
[[nodiscard]] std::vector<PathRange> CutIntoChunks(const potrace_state_t* trace,
                                                   std::size_t chunk_segments = kChunkSegments,
                                                   std::size_t max_chunks = kMaxChunks);

// DrawCurves for a trace that potrace completed; a missing or incomplete trace
// draws nothing (the screen stays white, an export fails). Returns whether it drew.
bool DrawTrace(cairo_t* context, const potrace_state_t* trace, int height, FillColour colour = kBlack);

// DrawTrace for a trace of a bitmap `scale` times the picture's size (an
// upscaled bitmap): drawn scaled by 1 / scale, so the outlines cover the
// picture's own width x height units. height is the bitmap's.
bool DrawTraceScaled(cairo_t* context, const potrace_state_t* trace, int height, int scale,
                     FillColour colour = kBlack);

// DrawCurves for a range of such a trace, scaled the same way: what each
// chunk of a trace drawn chunk by chunk is.
void DrawCurvesScaled(cairo_t* context, PathRange paths, int height, int scale, FillColour colour = kBlack);

}  // namespace quillform
