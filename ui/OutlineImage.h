// SPDX-License-Identifier: GPL-3.0-or-later
// The outlines of a trace drawn by cairo at a view's own device pixels, so
// they are as sharp at every size and zoom as the screen allows. The drawing
// is made once for each size and position and kept for the repaints between.
#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <potracelib.h>

#include <vector>

class QPainter;

namespace quillform {

struct ColourTrace;

// A trace and the bitmap it was made from: width x height pixels, traced at
// scale times the picture's size (so the picture is width / scale pixels wide).
// A colour trace comes instead of trace, at the picture's own size (scale 1).
struct TraceOnShow {
  const potrace_state_t* trace = nullptr;
  int width = 0;
  int height = 0;
  int scale = 1;
  const ColourTrace* colour = nullptr;

  [[nodiscard]] QSize PictureSize() const {
    return scale >= 1 ? QSize(width / scale, height / scale) : QSize();
  }
};

// Where each shape of a trace lies, so that a drawing of part of the
// picture hands only the shapes in that part to cairo. A shape is an
// outline and the holes that follow it in the list; its box holds all its
// points, in the trace's own coordinates (bitmap pixels, y upwards).
class TraceIndex {
 public:
  TraceIndex() = default;
  explicit TraceIndex(const potrace_state_t* trace);

  [[nodiscard]] const potrace_state_t* Trace() const { return trace_; }

  // The trace reduced to the shapes whose box meets [x0, x1] x [y0, y1]:
  // the trace itself when all do, else state, linked through copies of the
  // shapes' paths kept in paths (valid while paths, state and the trace
  // live; never given to potrace).
  [[nodiscard]] const potrace_state_t* Select(double x0, double y0, double x1, double y1,
                                              std::vector<potrace_path_t>& paths,
                                              potrace_state_t& state) const;

 private:
  struct Shape {
    const potrace_path_t* first;
    int paths;
    double x0, y0, x1, y1;
  };
  const potrace_state_t* trace_ = nullptr;
  std::vector<Shape> shapes_;
};

enum class OutlineStyle {
  BlackOnWhite,  // the vector view: the trace as the exports show it
  Tinted,        // laid over the picture: translucent colour, the rest clear
};

// The colour of outlines laid over the picture.
inline constexpr unsigned kTintRgb = 0xe0103c;
inline constexpr double kTintOpacity = 0.55;

class OutlineImage {
 public:
  // Draws the outlines into an image of device_size, the picture's pixel
  // (x, y) at offset + (x sx, y sy); an incomplete trace draws nothing but
  // the background. A colour trace draws its page and layers in their
  // colours over white, and nothing at all Tinted (the picture is laid
  // over with black-and-white outlines only). layers, when they are the
  // indices of the colour trace's layers, bottom first, leave out each
  // layer's shapes outside the image in the same way. index, when it is the trace's, leaves out the shapes
  // outside the image. reuse, when of that size, is drawn into instead of
  // a fresh image. A null image when cairo cannot draw.
  [[nodiscard]] static QImage Render(const TraceOnShow& shown, QSize device_size, QPointF offset, double sx,
                                     double sy, OutlineStyle style, const TraceIndex* index = nullptr,
                                     QImage reuse = {}, const std::vector<TraceIndex>* layers = nullptr);

  // Draws shown on painter over view, the picture covering picture, remade
  // only when the size, the position or the trace changed since last time.
  void Draw(QPainter& painter, const TraceOnShow& shown, const QRect& view, const QRectF& picture,
            OutlineStyle style);
  void Clear() {
    image_ = QImage();
    index_ = TraceIndex();
    layers_.clear();
    layers_of_ = nullptr;
    trace_ = nullptr;
    colour_ = nullptr;
  }

  // How often the drawing was made anew, for tests.
  [[nodiscard]] int Renders() const { return renders_; }

 private:
  QImage image_;
  TraceIndex index_;
  std::vector<TraceIndex> layers_;  // of the colour trace layers_of_
  const ColourTrace* layers_of_ = nullptr;
  const potrace_state_t* trace_ = nullptr;
  const ColourTrace* colour_ = nullptr;
  QRectF picture_;  // in device pixels, relative to the view's corner
  OutlineStyle style_ = OutlineStyle::BlackOnWhite;
  int renders_ = 0;
};

}  // namespace quillform
