// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/OutlineImage.h"

#include <QPainter>

#include "trace/Cairo.h"
#include "trace/DrawCurves.h"

#include <memory>

namespace quillform {

namespace {

struct CairoPatternDeleter {
  void operator()(cairo_pattern_t* pattern) const noexcept { cairo_pattern_destroy(pattern); }
};
using CairoPatternPtr = std::unique_ptr<cairo_pattern_t, CairoPatternDeleter>;

}  // namespace

QImage OutlineImage::Render(const TraceOnShow& shown, QSize device_size, QPointF offset, double sx, double sy,
                            OutlineStyle style) {
  if (device_size.isEmpty()) return {};
  // QImage's premultiplied ARGB32 is cairo's ARGB32: the same native-endian words.
  QImage image(device_size, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.fill(style == OutlineStyle::BlackOnWhite ? Qt::white : Qt::transparent);
  if (shown.trace == nullptr || shown.height <= 0) return image;
  const CairoSurfacePtr surface(cairo_image_surface_create_for_data(image.bits(), CAIRO_FORMAT_ARGB32,
                                                                    image.width(), image.height(),
                                                                    static_cast<int>(image.bytesPerLine())));
  const CairoContextPtr context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) return {};
  cairo_translate(cr, offset.x(), offset.y());
  cairo_scale(cr, sx, sy);
  if (style == OutlineStyle::BlackOnWhite) {
    DrawTraceScaled(cr, shown.trace, shown.height, shown.scale);
  } else {
    // The shapes as a mask, painted through in the tint.
    cairo_push_group_with_content(cr, CAIRO_CONTENT_ALPHA);
    DrawTraceScaled(cr, shown.trace, shown.height, shown.scale);
    const CairoPatternPtr shapes(cairo_pop_group(cr));
    cairo_set_source_rgba(cr, ((kTintRgb >> 16) & 0xffu) / 255.0, ((kTintRgb >> 8) & 0xffu) / 255.0,
                          (kTintRgb & 0xffu) / 255.0, kTintOpacity);
    cairo_mask(cr, shapes.get());
  }
  cairo_surface_flush(surface.get());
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
      style != style_) {
    image_ = Render(shown, device_size, at.topLeft(), at.width() / size.width(), at.height() / size.height(),
                    style);
    image_.setDevicePixelRatio(ratio);
    trace_ = shown.trace;
    picture_ = at;
    style_ = style;
    ++renders_;
  }
  if (!image_.isNull()) painter.drawImage(view.topLeft(), image_);
}

}  // namespace quillform
