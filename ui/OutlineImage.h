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

class QPainter;

namespace quillform {

// A trace and the bitmap it was made from: width x height pixels, traced at
// scale times the picture's size (so the picture is width / scale pixels wide).
struct TraceOnShow {
  const potrace_state_t* trace = nullptr;
  int width = 0;
  int height = 0;
  int scale = 1;

  [[nodiscard]] QSize PictureSize() const {
    return scale >= 1 ? QSize(width / scale, height / scale) : QSize();
  }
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
  // Draws the outlines into view (device pixels of the painter's target),
  // the whole picture covering picture; an incomplete trace draws nothing
  // but the background. A null image when cairo cannot make the surface.
  [[nodiscard]] static QImage Render(const TraceOnShow& shown, QSize device_size, QPointF offset, double sx,
                                     double sy, OutlineStyle style);

  // Draws shown on painter over view, the picture covering picture, remade
  // only when the size, the position or the trace changed since last time.
  void Draw(QPainter& painter, const TraceOnShow& shown, const QRect& view, const QRectF& picture,
            OutlineStyle style);
  void Clear() { image_ = QImage(); }

  // How often the drawing was made anew, for tests.
  [[nodiscard]] int Renders() const { return renders_; }

 private:
  QImage image_;
  const potrace_state_t* trace_ = nullptr;
  QRectF picture_;  // in device pixels, relative to the view's corner
  OutlineStyle style_ = OutlineStyle::BlackOnWhite;
  int renders_ = 0;
};

}  // namespace quillform
