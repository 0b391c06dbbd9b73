// SPDX-License-Identifier: GPL-3.0-or-later
// What both views draw: a picture held at a bounded size and a copy of it at
// the view's current size, so that a repaint costs one unscaled blit of the
// view's own size however large the picture is.
#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>

class QPainter;

namespace quillform {

// Byte layouts of the rasters the views hold.
enum class PixelLayout {
  ArgbBytes,            // the bytes alpha, red, green, blue in memory, not premultiplied
  NativePremultiplied,  // one native-endian 0xAARRGGBB word a pixel, premultiplied (cairo's)
};

// The longest side a held picture keeps: more than any view shows, on any
// screen, at twice its pixel density.
inline constexpr int kHeldPictureSide = 2048;

// The raster as a QImage (Format_ARGB32_Premultiplied) no larger than
// max_side on either side: each axis longer than that is divided by the
// smallest whole factor that brings it within, averaging each box of pixels;
// a shorter axis is kept. A raster within the bound is converted (ArgbBytes)
// or wrapped without a copy (NativePremultiplied, valid while the raster
// lives). A null image for a raster without pixels.
[[nodiscard]] QImage HeldImage(const unsigned char* pixels, int stride, int width, int height,
                               PixelLayout layout, int max_side = kHeldPictureSide);

// The part of image (covering picture when drawn) that falls inside view,
// drawn there: blocks of pixels when they are larger than a device pixel,
// smoothed when smaller. Nothing when they do not meet.
void DrawImagePart(QPainter& painter, const QImage& image, const QRect& view, const QRectF& picture);

class ScaledPicture {
 public:
  void Set(QImage held);
  void Clear();
  [[nodiscard]] bool IsEmpty() const { return held_.isNull(); }
  [[nodiscard]] const QImage& Held() const { return held_; }

  // Draws the picture stretched over target (aspect not kept), rebuilding the
  // view-sized copy only when target's size (in device pixels) has changed.
  void Draw(QPainter& painter, const QRect& target);

  // Draws the part of the picture inside view when the whole picture covers
  // picture (zoomed): the held pixels are shown as blocks when they are
  // larger than a device pixel, and smoothed when smaller.
  void DrawPart(QPainter& painter, const QRect& view, const QRectF& picture) const;

  // How often the view-sized copy was rebuilt, for tests.
  [[nodiscard]] int Rescales() const { return rescales_; }

 private:
  QImage held_;
  QImage scaled_;
  int rescales_ = 0;
};

}  // namespace quillform
