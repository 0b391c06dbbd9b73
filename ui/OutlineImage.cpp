// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/OutlineImage.h"

#include <QPainter>

#include "trace/Cairo.h"
#include "trace/ColourTrace.h"
#include "trace/DrawCurves.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

#include "util/Bands.h"

namespace quillform {

namespace {

struct CairoPatternDeleter {
  void operator()(cairo_pattern_t* pattern) const noexcept { cairo_pattern_destroy(pattern); }
};
using CairoPatternPtr = std::unique_ptr<cairo_pattern_t, CairoPatternDeleter>;

}  // namespace

namespace {

// Rows a band of the drawing takes at least, and the most threads it takes:
// each band's fills cover only its own rows.
constexpr int kBandRows = 96;
constexpr int kDrawThreads = 4;

// Outlines are '+'; anything else is a hole of the outline before it.
constexpr int kOutlineSign = '+';

// Device pixels around a band whose shapes still count as in it: the
// antialiased edge of a shape reaches one pixel beyond its points.
constexpr double kMarginPixels = 2.0;

// The page colour and the layers of a colour trace as DrawColourTrace draws
// them, each layer reduced to its shapes that meet [x0, x1] x [y0, y1].
void DrawColourLayers(cairo_t* cr, const ColourTrace& trace, const std::vector<TraceIndex>& layers, double x0,
                      double y0, double x1, double y1) {
  DrawColourPage(cr, trace);
  std::vector<potrace_path_t> paths;
  potrace_state_t selected{};
  for (std::size_t i = 0; i < trace.layers.size(); ++i) {
    const ColourLayer& layer = trace.layers[i];
    const potrace_state_t* state = layer.trace != nullptr ? layer.trace->state() : nullptr;
    if (state != nullptr && layers[i].Trace() == state)
      state = layers[i].Select(x0, y0, x1, y1, paths, selected);
    static_cast<void>(
        DrawTrace(cr, state, trace.height, FillColour{layer.r / 255.0, layer.g / 255.0, layer.b / 255.0}));
  }
}

// Draws the outlines into rows [first, last) of image.
bool DrawBand(QImage& image, int first, int last, const TraceOnShow& shown, QPointF offset, double sx,
              double sy, OutlineStyle style, const TraceIndex* index, const std::vector<TraceIndex>* layers) {
  const potrace_state_t* trace = shown.trace;
  std::vector<potrace_path_t> paths;
  potrace_state_t selected{};
  // The band in the trace's coordinates: x scaled up by the tracing scale,
  // y mirrored about the bitmap's height.
  const double scale = shown.scale;
  const double x0 = sx > 0.0 ? (-kMarginPixels - offset.x()) / sx * scale : 0.0;
  const double x1 = sx > 0.0 ? (image.width() + kMarginPixels - offset.x()) / sx * scale : 0.0;
  const double top = sy > 0.0 ? (first - kMarginPixels - offset.y()) / sy * scale : 0.0;
  const double bottom = sy > 0.0 ? (last + kMarginPixels - offset.y()) / sy * scale : 0.0;
  const bool boxed = sx > 0.0 && sy > 0.0;
  if (shown.colour == nullptr && index != nullptr && index->Trace() == trace && boxed) {
    trace = index->Select(x0, shown.height - bottom, x1, shown.height - top, paths, selected);
  }
  const CairoSurfacePtr surface(cairo_image_surface_create_for_data(
      image.bits() + std::ptrdiff_t{first} * image.bytesPerLine(), CAIRO_FORMAT_ARGB32, image.width(),
      last - first, static_cast<int>(image.bytesPerLine())));
  const CairoContextPtr context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return false;
  cairo_translate(cr, offset.x(), offset.y() - first);
  cairo_scale(cr, sx, sy);
  if (shown.colour != nullptr) {
    // A layer potrace could not finish is left out; the view says so.
    if (style != OutlineStyle::BlackOnWhite) {
      // Nothing: only black-and-white outlines are laid over the picture.
    } else if (layers != nullptr && layers->size() == shown.colour->layers.size() && boxed) {
      DrawColourLayers(cr, *shown.colour, *layers, x0, shown.height - bottom, x1, shown.height - top);
    } else {
      static_cast<void>(DrawColourTrace(cr, *shown.colour));
    }
  } else if (style == OutlineStyle::BlackOnWhite) {
    DrawTraceScaled(cr, trace, shown.height, shown.scale);
  } else {
    // The shapes as a mask, painted through in the tint.
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    DrawTraceScaled(cr, trace, shown.height, shown.scale);
    const CairoPatternPtr shapes(cairo_pop_group(cr));
    cairo_set_source_rgba(cr, ((kTintRgb >> 16) & 0xffu) / 255.0, ((kTintRgb >> 8) & 0xffu) / 255.0,
                          (kTintRgb & 0xffu) / 255.0, kTintOpacity);
    cairo_mask(cr, shapes.get());
  }
  cairo_surface_flush(surface.get());
  return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

TraceIndex::TraceIndex(const potrace_state_t* trace) : trace_(trace) {
  if (trace == nullptr) return;
  for (const potrace_path_t* path = trace->plist; path != nullptr;) {
    Shape shape{path, 0, 0.0, 0.0, -1.0, -1.0};
    bool any = false;
    do {
      const potrace_curve_t& curve = path->curve;
      for (int i = 0; i < curve.n; ++i) {
        // A corner's first point is not one of its own.
        for (int k = curve.tag[i] == POTRACE_CORNER ? 1 : 0; k < 3; ++k) {
          const potrace_dpoint_t& p = curve.c[i][k];
          if (!any) {
            shape.x0 = shape.x1 = p.x;
            shape.y0 = shape.y1 = p.y;
            any = true;
          }
          shape.x0 = std::min(shape.x0, p.x);
          shape.x1 = std::max(shape.x1, p.x);
          shape.y0 = std::min(shape.y0, p.y);
          shape.y1 = std::max(shape.y1, p.y);
        }
      }
      ++shape.paths;
      path = path->next;
    } while (path != nullptr && path->sign != kOutlineSign);
    shapes_.push_back(shape);  // one without points is left out by every selection
  }
}

const potrace_state_t* TraceIndex::Select(double x0, double y0, double x1, double y1,
                                          std::vector<potrace_path_t>& paths, potrace_state_t& state) const {
  std::size_t count = 0;
  std::size_t meeting = 0;
  for (const Shape& shape : shapes_) {
    if (shape.x1 >= x0 && shape.x0 <= x1 && shape.y1 >= y0 && shape.y0 <= y1) {
      ++meeting;
      count += static_cast<std::size_t>(shape.paths);
    }
  }
  if (meeting == shapes_.size() || trace_ == nullptr) return trace_;
  paths.clear();
  paths.reserve(count);
  for (const Shape& shape : shapes_) {
    if (!(shape.x1 >= x0 && shape.x0 <= x1 && shape.y1 >= y0 && shape.y0 <= y1)) continue;
    const potrace_path_t* path = shape.first;
    for (int i = 0; i < shape.paths; ++i, path = path->next) paths.push_back(*path);
  }
  for (std::size_t i = 0; i < paths.size(); ++i) {
    paths[i].next = i + 1 < paths.size() ? &paths[i + 1] : nullptr;
  }
  state = potrace_state_t{};
  state.status = trace_->status;
  state.plist = paths.empty() ? nullptr : paths.data();
  return &state;
}

QImage OutlineImage::Render(const TraceOnShow& shown, QSize device_size, QPointF offset, double sx, double sy,
                            OutlineStyle style, const TraceIndex* index, QImage reuse,
                            const std::vector<TraceIndex>* layers) {
  if (device_size.isEmpty()) return {};
  // QImage's premultiplied ARGB32 is cairo's ARGB32: the same native-endian words.
  QImage image = std::move(reuse);
  if (image.size() != device_size) {
    image = QImage(device_size, QImage::Format_ARGB32_Premultiplied);
  } else {
    image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  }
  if (image.isNull()) return {};
  image.fill(style == OutlineStyle::BlackOnWhite ? Qt::white : Qt::transparent);
  if ((shown.trace != nullptr || shown.colour != nullptr) && shown.height > 0) {
    const int rows = image.height();
    std::vector<int> drawn(static_cast<std::size_t>(kDrawThreads), 1);
    const int bands = BandCount(rows, kBandRows, kDrawThreads);
    RunInBands(rows, bands, [&](int b, int first, int last) {
      drawn[static_cast<std::size_t>(b)] =
          DrawBand(image, first, last, shown, offset, sx, sy, style, index, layers) ? 1 : 0;
    });
    if (std::find(drawn.begin(), drawn.end(), 0) != drawn.end()) return {};
  }
  // Black on white is opaque throughout: shown as such, it is copied, not blended.
  if (style == OutlineStyle::BlackOnWhite) image.reinterpretAsFormat(QImage::Format_RGB32);
  return image;
}

void OutlineImage::Draw(QPainter& painter, const TraceOnShow& shown, const QRect& view, const QRectF& picture,
                        OutlineStyle style) {
  const QSize size = shown.PictureSize();
  if (view.isEmpty() || picture.isEmpty() || size.isEmpty()) return;
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  const QSize device_size = (QSizeF(view.size()) * ratio).toSize();
  const QRectF at((picture.left() - view.left()) * ratio, (picture.top() - view.top()) * ratio,
                  picture.width() * ratio, picture.height() * ratio);
  if (image_.isNull() || image_.size() != device_size || at != picture_ || shown.trace != trace_ ||
      shown.colour != colour_ || style != style_) {
    if (shown.trace != index_.Trace()) index_ = TraceIndex(shown.trace);
    if (shown.colour != layers_of_) {
      layers_.clear();
      if (shown.colour != nullptr) {
        for (const ColourLayer& layer : shown.colour->layers)
          layers_.emplace_back(layer.trace != nullptr ? layer.trace->state() : nullptr);
      }
      layers_of_ = shown.colour;
    }
    image_ = Render(shown, device_size, at.topLeft(), at.width() / size.width(), at.height() / size.height(),
                    style, &index_, std::move(image_), &layers_);
    image_.setDevicePixelRatio(ratio);
    trace_ = shown.trace;
    colour_ = shown.colour;
    picture_ = at;
    style_ = style;
    ++renders_;
  }
  if (image_.isNull()) return;
  // Only the page is drawn: around a picture smaller than the view the
  // view's own ground shows, as it does beside the picture in the bitmap view.
  painter.save();
  painter.setClipRect(picture.intersected(QRectF(view)));
  painter.drawImage(view.topLeft(), image_);
  painter.restore();
}

}  // namespace quillform
