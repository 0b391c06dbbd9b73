// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/TraceMatch.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "bitmap/Bitmap.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillform {

namespace {

// Bit (kWordBits - 1 - i) set for each black pixel i of the n <= kWordBits
// pixels at row, as potrace lays a word out (leftmost pixel most significant).
// A rendered pixel is grey, so its blue byte (the low byte of the word) tells
// its shade: below 128 is black.
potrace_word DarkMask(const unsigned char* row, int n) noexcept {
  potrace_word white = 0;
  int i = 0;
#if defined(__SSE2__)
  // Four pixels at a time: the blue byte's top bit moved to each word's sign
  // bit, gathered by movemask (pixel 0 in bit 0), reversed into place.
  static constexpr unsigned char kReverse4[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (; i + 4 <= n; i += 4) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + std::ptrdiff_t{4} * i));
    const int bits = _mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(px, 24)));
    white |= static_cast<potrace_word>(kReverse4[bits]) << (kWordBits - 4 - i);
  }
#endif
  for (; i < n; ++i) {
    std::uint32_t word;
    std::memcpy(&word, row + std::ptrdiff_t{4} * i, 4);
    if ((word & 0x80u) != 0) white |= kWordMsb >> i;
  }
  const potrace_word used = n == kWordBits ? ~potrace_word{0} : ~(~potrace_word{0} >> n);
  return ~white & used;
}

}  // namespace

double TraceAgreement(const unsigned char* pixels, int stride, int width, int height,
                      const potrace_bitmap_t& bitmap) noexcept {
  if (pixels == nullptr || width != bitmap.w || height != bitmap.h || width < 0 || height < 0) {
    return -1.0;
  }
  const std::uint64_t total = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
  if (total == 0) return 1.0;
  std::uint64_t differ = 0;
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    const potrace_word* words = bitmap.map + static_cast<std::ptrdiff_t>(height - 1 - y) * bitmap.dy;
    for (int x = 0, j = 0; x < width; x += kWordBits, ++j) {
      const int n = width - x < kWordBits ? width - x : kWordBits;
      const potrace_word used = n == kWordBits ? ~potrace_word{0} : ~(~potrace_word{0} >> n);
      differ += static_cast<std::uint64_t>(
          std::popcount((DarkMask(row + 4 * static_cast<std::ptrdiff_t>(x), n) ^ words[j]) & used));
    }
  }
  return static_cast<double>(total - differ) / static_cast<double>(total);
}

}  // namespace quillform
