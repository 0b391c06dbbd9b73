// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/Rows.h"

#include <QList>

#include <algorithm>
#include <bit>
#include <cstring>

namespace quillform {
namespace {

using Byte = std::uint8_t;

// A colour component of alpha a over white: 255 - (255 - c) * a / 255, rounded.
inline Byte OverWhite(int c, int a) noexcept {
  // Adding 128 and then t >> 8 before the last shift divides by 255 with rounding, without a
  // division. For c = 0, a = 128: t = 32768, t >> 8 = 128, 32896 >> 8 = 128, so the result is 127.
  const int t = (255 - c) * a + 128;
  return static_cast<Byte>(255 - ((t + (t >> 8)) >> 8));
}

inline void PutRgb(Byte* out, QRgb px) noexcept {
  const int a = qAlpha(px);
  // The formula would give the same bytes at full alpha; this branch only saves the arithmetic.
  if (a == 255) {
    out[0] = static_cast<Byte>(qRed(px));
    out[1] = static_cast<Byte>(qGreen(px));
    out[2] = static_cast<Byte>(qBlue(px));
  } else {
    out[0] = OverWhite(qRed(px), a);
    out[1] = OverWhite(qGreen(px), a);
    out[2] = OverWhite(qBlue(px), a);
  }
}

// A premultiplied pixel over white: what it lacks of full alpha is added.
inline void PutPremultiplied(Byte* out, QRgb px) noexcept {
  // The colour is already scaled by alpha, so only white's share is missing: alpha 128 with red 64
  // gives lift 127 and red 191.
  const int lift = 255 - qAlpha(px);
  // A component larger than its alpha would pass 255 and wrap in the cast: alpha 100 with red 120
  // makes 275, which is held at 255.
  const auto add = [lift](int c) { return static_cast<Byte>(c + lift > 255 ? 255 : c + lift); };
  out[0] = add(qRed(px));
  out[1] = add(qGreen(px));
  out[2] = add(qBlue(px));
}

// 0xAARRGGBB words to R, G, B bytes. This is the row of nearly every photo
// and scan, so four opaque pixels go out as three whole words where the
// machine is little-endian. With alpha, a group of four that is not all
// opaque is composited over white pixel by pixel.
template <bool kAlpha>
void PackRgb32Row(const QRgb* px, int width, Byte* out) noexcept {
  // Shared by both loops: the second one finishes the last width % 4 pixels, or the whole row on a
  // big-endian machine.
  int x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // bswap(0xAARRGGBB) >> 8 holds the bytes R, G, B, 0 in memory order.
    const auto rgb = [](QRgb p) { return __builtin_bswap32(p) >> 8; };
    for (; x + 4 <= width; x += 4) {
      if constexpr (kAlpha) {
        // The AND has alpha 0xff only when all four are opaque; the OR below has alpha 0 only when
        // all four are transparent.
        if (((px[x] & px[x + 1] & px[x + 2] & px[x + 3]) >> 24) != 0xff) {
          if (((px[x] | px[x + 1] | px[x + 2] | px[x + 3]) >> 24) == 0) {
            std::memset(out + std::ptrdiff_t{3} * x, 255, 12);  // four transparent pixels: background
          } else {
            for (int i = 0; i < 4; ++i) PutRgb(out + std::ptrdiff_t{3} * (x + i), px[x + i]);
          }
          continue;
        }
      }
      const std::uint32_t q0 = rgb(px[x]);
      const std::uint32_t q1 = rgb(px[x + 1]);
      const std::uint32_t q2 = rgb(px[x + 2]);
      const std::uint32_t q3 = rgb(px[x + 3]);
      // Each q has an empty top byte, which the next pixel fills. In memory the words read R0 G0
      // B0 R1, G1 B1 R2 G2, B2 R3 G3 B3.
      const std::uint32_t words[3] = {q0 | q1 << 24, q1 >> 8 | q2 << 16, q2 >> 16 | q3 << 8};
      // memcpy, since out is a byte pointer with no promise of word alignment.
      std::memcpy(out + std::ptrdiff_t{3} * x, words, sizeof words);
    }
  }
  for (; x < width; ++x) {
    if constexpr (kAlpha) {
      PutRgb(out + std::ptrdiff_t{3} * x, px[x]);
    } else {
      out[std::ptrdiff_t{3} * x] = static_cast<Byte>(qRed(px[x]));
      out[std::ptrdiff_t{3} * x + 1] = static_cast<Byte>(qGreen(px[x]));
      out[std::ptrdiff_t{3} * x + 2] = static_cast<Byte>(qBlue(px[x]));
    }
  }
}

}  // namespace

bool IsIndexedFormat(QImage::Format f) noexcept {
  return f == QImage::Format_Mono || f == QImage::Format_MonoLSB || f == QImage::Format_Indexed8 ||
         f == QImage::Format_Grayscale8;
}

std::array<QRgb, 256> PaletteOf(const QImage& image) {
  std::array<QRgb, 256> palette{};
  const QList<QRgb> table = image.format() == QImage::Format_Grayscale8 ? QList<QRgb>() : image.colorTable();
  // The highest index the depth can hold: 1 for a one-bit picture, 255 for an 8-bit one.
  const int top = image.depth() >= 8 ? 255 : (1 << image.depth()) - 1;
  for (int i = 0; i < 256; ++i) {
    if (table.isEmpty()) {
      const int v = std::min(i, top) * 255 / top;
      palette[static_cast<std::size_t>(i)] = qRgb(v, v, v);
    } else {
      // A table may be shorter than 256 entries, so the bound is checked before it is read.
      palette[static_cast<std::size_t>(i)] = i < table.size() ? table[i] : qRgb(0, 0, 0);
    }
  }
  return palette;
}

// Keeps a reference to the image, not a copy, so the image must outlive this object.
RowSource::RowSource(const QImage& image)
    : image_(image),
      format_(image.format()),
      width_(image.width()),
      height_(image.height()),
      indexed_(image.depth() <= 8 && IsIndexedFormat(image.format())),
      row_(static_cast<std::size_t>(image.width())) {
  if (indexed_) {
    palette_ = PaletteOf(image);
    // Compositing the palette once here leaves OverWhite a three-byte copy for each indexed pixel.
    for (std::size_t i = 0; i < palette_.size(); ++i) PutRgb(paletteOverWhite_.data() + 3 * i, palette_[i]);
  }
}

// Callers must read through the returned pointer: for RGB888 out is left untouched.
const std::uint8_t* RowSource::OverWhite(int y, std::uint8_t* out) {
  const uchar* line = image_.constScanLine(y);
  if (indexed_) {
    for (int x = 0; x < width_; ++x)
      std::memcpy(out + std::ptrdiff_t{3} * x,
                  paletteOverWhite_.data() + std::size_t{3} * IndexAt(format_, line, x), 3);
    return out;
  }
  switch (format_) {
    case QImage::Format_RGB888: return line;  // already the PPM's layout
    case QImage::Format_RGB32:
      PackRgb32Row<false>(reinterpret_cast<const QRgb*>(line), width_, out);
      return out;
    case QImage::Format_ARGB32:
      PackRgb32Row<true>(reinterpret_cast<const QRgb*>(line), width_, out);
      return out;
    case QImage::Format_ARGB32_Premultiplied: {
      const auto* px = reinterpret_cast<const QRgb*>(line);
      for (int x = 0; x < width_; ++x) PutPremultiplied(out + std::ptrdiff_t{3} * x, px[x]);
      return out;
    }
    default: {
      const QRgb* px = Argb(y);
      if (px == nullptr) {
        // When the conversion fails the row comes out black, and the caller gets no other sign of
        // it.
        std::memset(out, 0, static_cast<std::size_t>(width_) * 3);
        return out;
      }
      for (int x = 0; x < width_; ++x) PutRgb(out + std::ptrdiff_t{3} * x, px[x]);
      return out;
    }
  }
}

// The result may point into the image, row_ or band_; the last two are overwritten by later calls.
const QRgb* RowSource::Argb(int y) {
  const uchar* line = image_.constScanLine(y);
  if (indexed_) {
    for (int x = 0; x < width_; ++x) row_[static_cast<std::size_t>(x)] = palette_[IndexAt(format_, line, x)];
    return row_.data();
  }
  switch (format_) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32: return reinterpret_cast<const QRgb*>(line);
    case QImage::Format_ARGB32_Premultiplied: {
      const auto* px = reinterpret_cast<const QRgb*>(line);
      for (int x = 0; x < width_; ++x) row_[static_cast<std::size_t>(x)] = qUnpremultiply(px[x]);
      return row_.data();
    }
    default: {
      // Any other layout (16-bit channels, RGB565, RGB888, ...): Qt converts
      // about 256 KB of it at a time.
      if (band_.isNull() || y < bandStart_ || y >= bandStart_ + band_.height()) {
        // Width 1000 gives 65 rows; width 100000 would give 0 and is raised to 1. The upper bound
        // stops at the last row, and y must be below height_ for the clamp to be valid.
        const int rows = std::clamp(65536 / std::max(1, width_), 1, height_ - y);
        // Wraps the picture's own memory without copying, so its stride has to be passed along.
        const QImage part(line, width_, rows, image_.bytesPerLine(), format_);
        band_ = part.convertToFormat(QImage::Format_ARGB32);
        // A band runs downward from y, so reading rows in ascending order reuses it, while going
        // upward converts anew for every row.
        bandStart_ = y;
        if (band_.isNull()) return nullptr;
      }
      return reinterpret_cast<const QRgb*>(band_.constScanLine(y - bandStart_));
    }
  }
}

}  // namespace quillform
