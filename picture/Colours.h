// SPDX-License-Identifier: GPL-3.0-or-later
// A picture reduced to a few flat colours, for tracing one layer per colour:
// the palette, each pixel's colour as an index into it, and which colour is the
// page under the others.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

namespace quillform {

inline constexpr int kMinColours = 2;
inline constexpr int kMaxColours = 64;
inline constexpr int kDefaultColours = 8;
// The colour count that asks for the automatic choice.
inline constexpr int kAutomaticColours = 0;

// The index a transparent pixel gets: no colour of the palette.
inline constexpr std::uint8_t kTransparentIndex = 0xff;

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct ColourPicture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> palette;                 // at most kMaxColours
  std::unique_ptr<std::uint8_t[]> indices;  // width x height, rows top-down
  std::vector<std::int64_t> areas;          // pixels of each palette colour
  // The palette index of the page: the colour on most of the border; -1 when
  // most of the border is transparent (the page is then white, and blank in a
  // file). Transparent pixels are the page whatever it is.
  int background = -1;

  [[nodiscard]] std::uint8_t At(int x, int y) const noexcept {
    return indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)];
  }
};

// Reduces a decoded picture to `colours` colours (kMinColours to kMaxColours),
// or, with kAutomaticColours, to as many as still pay: colours are added while
// each step brings the picture noticeably closer. The palette is chosen in a
// perceptual colour space and every pixel takes its nearest palette colour
// there (no dithering: flat regions trace as flat shapes). Pixels less than
// half opaque are transparent (kTransparentIndex); the others are taken over
// white, as the two-level road does. A colour that holds most of its share of
// the pixels is kept exactly (a flat region's own colour), and a grey picture
// gets grey levels. threads > 1 maps bands of rows on that many threads at once.
// Returns kPictureOk with out filled, kPictureNoMemory, or kPictureBadData for
// a colour count out of range.
[[nodiscard]] int ReduceColours(const QImage& image, int colours, ColourPicture& out, int threads = 1);

}  // namespace quillform
