// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ScaledPicture.h"

#include "util/Bands.h"

#include <QPainter>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quillform {

namespace {

// Premultiplied alpha, red, green, blue of one pixel.
struct Channels {
  // At 32 bits wide the struct also holds the sums over a box: 255 a pixel leaves room for about
  // 16.8 million pixels.
  std::uint32_t a, r, g, b;
};

// Reads one four-byte pixel and hands it back premultiplied whatever the layout. ReduceRows can
// then average plainly, without the colour of transparent pixels bleeding into their neighbours.
Channels Load(const unsigned char* p, PixelLayout layout) {
  if (layout == PixelLayout::NativePremultiplied) {
    std::uint32_t word;
    // Copied rather than cast, since p need not be aligned for a 32-bit word.
    std::memcpy(&word, p, 4);
    return {word >> 24, (word >> 16) & 0xffu, (word >> 8) & 0xffu, word & 0xffu};
  }
  const std::uint32_t a = p[0];
  if (a == 255) return {255, p[1], p[2], p[3]};
  // Adding 127 rounds to the nearest value: red 201 at alpha 128 is 25728, and 25855 / 255 gives
  // 101 where plain division gives 100.
  return {a, (p[1] * a + 127) / 255, (p[2] * a + 127) / 255, (p[3] * a + 127) / 255};
}

// Rows [first, last) of the reduced image.
void ReduceRows(const unsigned char* pixels, int stride, int width, int height, PixelLayout layout, int fx,
                int fy, QImage& out, int first, int last) {
  const int out_width = out.width();
  // Each call has its own sums, one for each output column, so bands share no scratch memory and
  // the source is read row after row.
  std::vector<Channels> sums(static_cast<std::size_t>(out_width));
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(out_width));
  for (int oy = first; oy < last; ++oy) {
    std::fill(sums.begin(), sums.end(), Channels{0, 0, 0, 0});
    std::fill(counts.begin(), counts.end(), 0u);
    // The last box may be cut short: with height 5000 and fy 3, output row 1666 covers only source
    // rows 4998 and 4999.
    const int y_end = std::min(height, (oy + 1) * fy);
    for (int y = oy * fy; y < y_end; ++y) {
      const unsigned char* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      for (int ox = 0; ox < out_width; ++ox) {
        const int x_end = std::min(width, (ox + 1) * fx);
        Channels& sum = sums[static_cast<std::size_t>(ox)];
        for (int x = ox * fx; x < x_end; ++x) {
          const Channels c = Load(row + 4 * static_cast<std::ptrdiff_t>(x), layout);
          sum.a += c.a;
          sum.r += c.r;
          sum.g += c.g;
          sum.b += c.b;
        }
        // Counts the pixels really added, so that boxes cut off at the right or bottom edge are
        // not darkened. The output size is rounded up, so each box has at least one pixel and n is
        // not zero.
        counts[static_cast<std::size_t>(ox)] += static_cast<std::uint32_t>(x_end - ox * fx);
      }
    }
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(oy));
    for (int ox = 0; ox < out_width; ++ox) {
      const Channels& s = sums[static_cast<std::size_t>(ox)];
      const std::uint32_t n = counts[static_cast<std::size_t>(ox)];
      const std::uint32_t half = n / 2;
      // The sums are already premultiplied, so they are only averaged, to the nearest value, and
      // packed. All four share n and half, so no colour comes out above its alpha.
      line[ox] = qRgba(static_cast<int>((s.r + half) / n), static_cast<int>((s.g + half) / n),
                       static_cast<int>((s.b + half) / n), static_cast<int>((s.a + half) / n));
    }
  }
}

}  // namespace

QImage HeldImage(const unsigned char* pixels, int stride, int width, int height, PixelLayout layout,
                 int max_side) {
  if (pixels == nullptr || width <= 0 || height <= 0 || max_side <= 0) return {};
  // Rounded up, and separate for each axis, so the proportions may change: 5000 x 1500 with
  // max_side 2048 gives factors 3 and 1, an image of 1667 x 1500. Drawing stretches it back over
  // its target.
  const int fx = (width + max_side - 1) / max_side;
  const int fy = (height + max_side - 1) / max_side;

  if (fx == 1 && fy == 1) {
    if (layout == PixelLayout::NativePremultiplied) {
      // Made from a const pointer, so a later write to the image detaches it first and leaves the
      // raster as it was.
      return QImage(pixels, width, height, stride, QImage::Format_ARGB32_Premultiplied);
    }
    // A, R, G, B bytes are a big-endian 0xAARRGGBB word: one swap a pixel here.
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull()) return {};
    for (int y = 0; y < height; ++y) {
      const unsigned char* in = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
      for (int x = 0; x < width; ++x) {
        std::uint32_t word;
        std::memcpy(&word, in + 4 * static_cast<std::ptrdiff_t>(x), 4);
        // The bytes FF 10 20 30 read as 0x302010FF on a little-endian machine and become
        // 0xFF102030; on a big-endian one they are already in order.
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
        out[x] = word;
      }
    }
    // The words copied so far are not premultiplied, so the format can change only after every row
    // is filled.
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    return image;
  }

  QImage out((width + fx - 1) / fx, (height + fy - 1) / fy, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return {};
  // Large pictures are reduced on several cores: each takes a band of rows.
  const int rows = out.height();
  // Bands write separate rows of out and need no lock. out is captured by reference and returned
  // next, so every band must be done when RunInBands returns.
  RunInBands(rows, BandCount(rows, 1), [&](int, int first, int last) {
    ReduceRows(pixels, stride, width, height, layout, fx, fy, out, first, last);
  });
  return out;
}

// The scaled copy goes too, because Draw compares sizes only and would go on showing the old
// picture at an unchanged size.
void ScaledPicture::Set(QImage held) {
  held_ = std::move(held);
  scaled_ = QImage();
}

void ScaledPicture::Clear() {
  held_ = QImage();
  scaled_ = QImage();
}

void ScaledPicture::Draw(QPainter& painter, const QRect& target) {
  if (held_.isNull() || target.isEmpty()) return;
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  const QSize device_size = (QSizeF(target.size()) * ratio).toSize();
  // Sizes are compared in device pixels: a 400 x 300 target at ratio 1.5 needs 600 x 450. After
  // Set or Clear the copy is null, which differs from such a size and forces a rebuild.
  if (scaled_.size() != device_size) {
    scaled_ = held_.size() == device_size
                  ? held_
                  : held_.scaled(device_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // With the ratio set, the copy covers target in logical units when drawn at its corner. If it
    // shares its pixels with held_, changing the ratio detaches it, and held_ keeps its own.
    scaled_.setDevicePixelRatio(ratio);
    ++rescales_;
  }
  painter.drawImage(target.topLeft(), scaled_);
}

// Draws from held_ itself, so zooming neither uses nor rebuilds the view-sized copy.
void ScaledPicture::DrawPart(QPainter& painter, const QRect& view, const QRectF& picture) const {
  DrawImagePart(painter, held_, view, picture);
}

void DrawImagePart(QPainter& painter, const QImage& image, const QRect& view, const QRectF& picture) {
  if (image.isNull() || picture.isEmpty()) return;
  const QRectF shown = picture.intersected(QRectF(view));
  if (shown.isEmpty()) return;
  const double sx = image.width() / picture.width();
  const double sy = image.height() / picture.height();
  // Maps the visible part back to image pixels. An image 1000 wide over a picture 2000 wide
  // starting at -500, in a view from 0 to 800, gives sx 0.5 and a source from 250, 400 wide.
  const QRectF source((shown.left() - picture.left()) * sx, (shown.top() - picture.top()) * sy,
                      shown.width() * sx, shown.height() * sy);
  const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
  // Device pixels per image pixel: at one or more each pixel is a visible block.
  const bool magnified =
      picture.width() * ratio >= image.width() && picture.height() * ratio >= image.height();
  const QPainter::RenderHints hints = painter.renderHints();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, !magnified);
  painter.drawImage(shown, image, source);
  painter.setRenderHints(hints, true);
  // setRenderHints with true only switches hints on, so a smoothing hint that was off before has
  // to be cleared by itself.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, hints.testFlag(QPainter::SmoothPixmapTransform));
}

}  // namespace quillform
