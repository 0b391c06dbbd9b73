// SPDX-License-Identifier: GPL-3.0-or-later
// A picture traced in colour: its page colour and one traced layer per other
// colour, stacked from the bottom up. Each layer is traced from a mask of its
// own colour and every colour stacked above it, so neighbouring regions
// overlap under the upper one and no gap of the page shows between them.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

#include "picture/Colours.h"
#include "trace/Potrace.h"

#include <cairo.h>
#include <potracelib.h>

namespace quillform {

// The outlines of a complete potrace result, copied out of it. Potrace's
// result also holds its working data for every path (the boundary's points
// and sums, the unoptimised curves) until it is freed, several times the
// outlines' size: the copy lets a layer keep only what is drawn. state() is a
// path list in potrace's own layout, for DrawTrace; never give it to
// potrace_state_free.
class LayerOutlines {
 public:
  explicit LayerOutlines(const potrace_state_t& trace);
  LayerOutlines(const LayerOutlines&) = delete;
  LayerOutlines& operator=(const LayerOutlines&) = delete;

  [[nodiscard]] const potrace_state_t* state() const noexcept { return &state_; }

 private:
  potrace_state_t state_{};
  std::vector<potrace_path_t> paths_;
  std::vector<int> tags_;
  std::unique_ptr<potrace_dpoint_t[][3]> segments_;  // potrace's own layout, no cast needed
};

struct ColourLayer {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::unique_ptr<const LayerOutlines> trace;  // null when potrace could not trace it
};

struct ColourTrace {
  int width = 0;
  int height = 0;
  // The page under the layers: the picture's background colour, or none
  // (pageTransparent) where most of the picture's border is transparent; the
  // screen then shows white and a file leaves the page blank.
  bool pageTransparent = true;
  Rgb page{255, 255, 255};
  std::vector<ColourLayer> layers;  // bottom first

  // The palette colours the trace shows, the page's included.
  [[nodiscard]] int Colours() const noexcept {
    return static_cast<int>(layers.size()) + (pageTransparent ? 0 : 1);
  }
  // Outlines ('+' paths) of every layer.
  [[nodiscard]] int Outlines() const noexcept;
};

// Which colour goes at the bottom of the stack. Lightest first (dark colours
// on top, as lines and text usually are) came closer to the picture on most
// pictures measured (docs/trace.md): up to 6 dB on a drawing, at worst
// 0.6 dB less.
enum class LayerOrder {
  kLightestFirst,  // by lightness, the lightest at the bottom
  kLargestFirst,   // by area, the largest at the bottom
};

// Traces the layers of a reduced picture with `params`, on up to `threads`
// threads at once (one layer each, one mask bitmap each while it is traced).
// The picture is taken over (its indices become the layers' stack positions)
// and freed on return.
// kPictureOk, or kPictureNoMemory for a mask that cannot be had; a layer that
// potrace could not finish is kept with a null trace (and draws as a failure).
[[nodiscard]] int TraceColourLayers(ColourPicture picture, const potrace_param_t& params, ColourTrace& out,
                                    int threads = 1, LayerOrder order = LayerOrder::kLightestFirst);

// The whole road from a decoded picture: ReduceColours (colours from
// kMinColours to kMaxColours, or kAutomaticColours), then the layers. The
// reduced picture is freed before this returns. Codes as ReduceColours and
// TraceColourLayers give them.
[[nodiscard]] int TraceInColour(const QImage& image, int colours, const potrace_param_t& params,
                                ColourTrace& out, int threads = 1);

// Draws the page colour over the whole page, unless it is transparent.
void DrawColourPage(cairo_t* context, const ColourTrace& trace);

// Draws the page colour (DrawColourPage) and then every layer, bottom first,
// each filled with its colour through DrawTrace. False, after drawing what it
// could, when a layer has no complete trace.
bool DrawColourTrace(cairo_t* context, const ColourTrace& trace);

}  // namespace quillform
