// SPDX-License-Identifier: GPL-3.0-or-later
// The BMP side of ReadBitmap and the byte-counting reads it is built from.
// Like the PNM helpers these read with getc_unlocked (ReadBmpBody locks the
// stream once for the call).
#pragma once

#include <potracelib.h>

#include <cstdint>
#include <cstdio>

namespace quillform {

// Bytes of the file consumed so far (set to 2 by ReadBmpBody: the magic), and
// bytes since the last ResetRowCount (decides a row's pad bytes). Both wrap
// modulo 2^32 on files past 2 GiB instead of overflowing. Per thread, like
// ReadError.
extern thread_local constinit std::int32_t StreamOffset;
extern thread_local constinit std::int32_t RowByteCount;

// Colour tables longer than this are refused as "invalid bmp file": indices
// reach 256 entries at most, so a longer count is a forged header, and the
// flags are allocated before the table is read.
inline constexpr std::uint32_t kMaxBmpColours = 1u << 16;

// The header values of one file, for one call.
struct BmpHeader {
  std::uint32_t file_size = 0;
  std::uint32_t reserved = 0;
  std::uint32_t data_offset = 0;
  std::uint32_t info_size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;  // magnitude; top_down says the sign it had
  std::uint32_t planes = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = 0;
  std::uint32_t image_size = 0;
  std::uint32_t x_resolution = 0;
  std::uint32_t y_resolution = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t important_colours = 0;
  std::uint32_t red_mask = 0;
  std::uint32_t green_mask = 0;
  std::uint32_t blue_mask = 0;
  std::uint32_t alpha_mask = 0;
  int entry_size = 4;     // colour table entry: 4 bytes, 3 in the 12-byte form
  bool top_down = false;  // first file row is the top of the picture
};

// Reads the rest of a BMP file after "BM". Results 0, 1, -1, -2 as for
// ReadBitmap; clears ReadError on entry and sets it only on -2.
[[nodiscard]] int ReadBmpBody(std::FILE* file, double threshold, potrace_bitmap_t** out);

// n bytes (1 to 4), least significant first. 0 and both counters += n; at end
// of file 1, with value and counters unchanged.
[[nodiscard]] int ReadLittleEndian(std::FILE* file, int n, std::uint32_t& value);

void ResetRowCount() noexcept;

// Drops the (-RowByteCount) mod 4 pad bytes of a row, then zeroes RowByteCount.
// 1 at end of file, with both counters unchanged.
[[nodiscard]] int SkipRowPadding(std::FILE* file);

// Reads forward until StreamOffset == position; never goes backwards (nothing
// happens when StreamOffset >= position, signed). 1 at end of file.
[[nodiscard]] int SkipToPosition(std::FILE* file, std::int32_t position);

}  // namespace quillform
