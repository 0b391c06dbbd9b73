// SPDX-License-Identifier: GPL-3.0-or-later
// The one size limit for every picture decoder in Quillform (Qt's plugins, the
// ILBM decoder and the display raster). It must admit a 60000 x 60000 bilevel
// scan (450 MB at one bit per pixel) and a 1200-dpi letter page as a 32-bit
// display raster (538 MB), and still refuse a forged header that asks for tens
// of gigabytes before a byte of it has been checked.
#pragma once

#include <cstdint>

namespace quillform {

// Largest decoded image, or display raster, in bytes: 1 GiB.
inline constexpr std::int64_t kMaxDecodeMegabytes = 1024;
inline constexpr std::int64_t kMaxDecodeBytes = kMaxDecodeMegabytes * 1024 * 1024;

// Bytes of a width x height picture at bitsPerPixel, rows padded to 32 bits as
// Qt stores them, or -1 for a size that is negative or absurd.
[[nodiscard]] constexpr std::int64_t DecodedBytes(std::int64_t width, std::int64_t height,
                                                  std::int64_t bitsPerPixel) noexcept {
  if (width < 0 || height < 0 || bitsPerPixel <= 0 || width > (1LL << 31) || height > (1LL << 31) ||
      bitsPerPixel > 128) {
    return -1;
  }
  const std::int64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
  if (height != 0 && rowBytes > INT64_MAX / height) return -1;  // beyond any limit, and not an overflow
  return rowBytes * height;
}

// True when a picture of that size and depth may be decoded.
[[nodiscard]] constexpr bool FitsDecodeLimit(std::int64_t width, std::int64_t height,
                                             std::int64_t bitsPerPixel) noexcept {
  const std::int64_t bytes = DecodedBytes(width, height, bitsPerPixel);
  return bytes >= 0 && bytes <= kMaxDecodeBytes;
}

}  // namespace quillform
