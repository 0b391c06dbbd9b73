// SPDX-License-Identifier: GPL-3.0-or-later
// The rows stage: a decoded picture, whatever Qt's format, read one row at a
// time in the two forms its sinks take. Every sink (the PPM writer, the
// command line's bitmap, the display raster) reads rows here, so the palette
// rule, the one-bit pixel read and the compositing over white live once.
//
// Rows are 8-bit colour: a grey picture comes as three equal samples, so a
// stage between the rows and a threshold (a grey histogram, a filter, a
// colour quantiser) reads one kind of row.
#pragma once

#include <QImage>
#include <QRgb>

#include <array>
#include <cstdint>
#include <vector>

namespace quillform {

// Formats read through a colour table (or a grey ramp): depth 8 or less.
[[nodiscard]] bool IsIndexedFormat(QImage::Format format) noexcept;

// The index of pixel x of an indexed row, whatever its depth.
[[nodiscard]] inline unsigned IndexAt(QImage::Format format, const uchar* line, int x) noexcept {
  switch (format) {
    case QImage::Format_Mono: return (line[x >> 3] >> (7 - (x & 7))) & 1U;
    case QImage::Format_MonoLSB: return (line[x >> 3] >> (x & 7)) & 1U;
    default: return line[x];
  }
}

// The 256 colours an indexed picture's indices stand for: its colour table,
// opaque black beyond it (as Qt converts); a picture without a table (and
// any Grayscale8 one) a grey ramp over its depth, 0 black, the top index
// white.
[[nodiscard]] std::array<QRgb, 256> PaletteOf(const QImage& image);

// Reads the rows of one picture. One source per thread; several may read
// the same picture at once.
class RowSource {
 public:
  explicit RowSource(const QImage& image);

  [[nodiscard]] int width() const noexcept { return width_; }
  [[nodiscard]] int height() const noexcept { return height_; }

  // Row y as red, green, blue bytes, alpha composited over white (what the
  // PPM and the bitmap hold): written into out (3 x width bytes), or, for a
  // picture already in that layout, the picture's own row.
  const std::uint8_t* OverWhite(int y, std::uint8_t* out);

  // Row y as 0xAARRGGBB words, alpha not premultiplied (what the display
  // shows); valid until the next call. Null when Qt could not convert the
  // rows of a rare format (out of memory).
  const QRgb* Argb(int y);

 private:
  const QImage& image_;
  QImage::Format format_;
  int width_;
  int height_;
  bool indexed_;
  std::array<QRgb, 256> palette_{};
  std::array<std::uint8_t, std::size_t{256} * 3> paletteOverWhite_{};
  std::vector<QRgb> row_;
  QImage band_;  // rows of a rare format, converted a band at a time
  int bandStart_ = 0;
};

}  // namespace quillform
