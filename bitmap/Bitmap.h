// SPDX-License-Identifier: GPL-3.0-or-later
// The two-level bitmap that potrace traces, and its owner.
//
// Layout (potrace's own): row y is words map[y*dy] .. map[y*dy + dy - 1];
// pixel (x, y) is bit (MSB >> (x % kWordBits)) of word map[y*dy + x / kWordBits];
// 1 is black; y = 0 is the bottom row of the picture. potrace_word is
// unsigned long here, so kWordBits is 64 on this platform; nothing may assume 32.
#pragma once

#include <potracelib.h>

#include <climits>
#include <cstddef>
#include <memory>

namespace quillform {

inline constexpr int kWordBits = static_cast<int>(sizeof(potrace_word) * CHAR_BIT);
inline constexpr potrace_word kWordMsb = potrace_word{1} << (kWordBits - 1);
inline constexpr int kWordBytes = kWordBits / CHAR_BIT;

// Largest pixel map we allocate: room for a 60000 x 60000 bilevel scan
// (about 430 MiB with 64-bit words), while a forged header asking for more is
// refused before any memory is requested.
inline constexpr std::size_t kMaxBitmapBytes = std::size_t{512} << 20;

// Releases the map, then the record; both come from std::malloc/calloc.
struct BitmapDeleter {
  void operator()(potrace_bitmap_t* bitmap) const noexcept;
};
using BitmapPtr = std::unique_ptr<potrace_bitmap_t, BitmapDeleter>;

// Words per row for a width, or -1 when the width is negative.
[[nodiscard]] int WordsPerRow(int width) noexcept;

// Bytes of the map for width x height; false when the size is negative,
// overflows or exceeds kMaxBitmapBytes (a 0 x N map is legal and has 0 bytes:
// check the dimensions before asking).
[[nodiscard]] bool MapBytes(int width, int height, std::size_t& bytes) noexcept;

// A new all-white bitmap (record and map as two allocations), or null when the
// size is refused or memory runs out. Width or height 0 gives an empty map.
[[nodiscard]] BitmapPtr NewBitmap(int width, int height) noexcept;

// Swaps black and white inside the bitmap's width; the bits past it stay 0.
void InvertBitmap(potrace_bitmap_t& bitmap) noexcept;

// InvertBitmap for one row of `width` pixels, whose words start at `row`.
void InvertRow(potrace_word* row, int width) noexcept;

[[nodiscard]] inline bool GetPixel(const potrace_bitmap_t& bm, int x, int y) noexcept {
  const potrace_word word = bm.map[static_cast<std::ptrdiff_t>(y) * bm.dy + x / kWordBits];
  return (word & (kWordMsb >> (x % kWordBits))) != 0;
}

inline void SetPixel(potrace_bitmap_t& bm, int x, int y, bool black) noexcept {
  potrace_word& word = bm.map[static_cast<std::ptrdiff_t>(y) * bm.dy + x / kWordBits];
  const potrace_word mask = kWordMsb >> (x % kWordBits);
  word = black ? (word | mask) : (word & ~mask);
}

// ORs byte j of row y into the map as the raw PBM and 1-bit BMP bodies store
// it: into word j / kWordBytes, first byte in the most significant position,
// the byte's most significant bit its leftmost pixel.
inline void OrRowByte(potrace_bitmap_t& bm, int y, int j, unsigned byte) noexcept {
  potrace_word& word = bm.map[static_cast<std::ptrdiff_t>(y) * bm.dy + j / kWordBytes];
  word |= static_cast<potrace_word>(byte & 0xffu) << (CHAR_BIT * (kWordBytes - 1 - j % kWordBytes));
}

}  // namespace quillform
