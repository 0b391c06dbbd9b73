// SPDX-License-Identifier: GPL-3.0-or-later
// The PNM side of ReadBitmap and the number scanning it is built from.
// These read with getc_unlocked: the caller owns the stream for the call
// (ReadBitmap and ReadPnmBody lock it once; single-threaded use needs nothing).
#pragma once

#include <potracelib.h>

#include <cstdio>

namespace quillform {

// ReadDecimal's result for a number that does not fit a signed 32-bit value.
inline constexpr int kDecimalOverflow = -2;

// Reads everything after the two magic characters; magic is '1' to '6'.
// Results 0, 1, -1, -2 as for ReadBitmap (-4 for any other magic).
[[nodiscard]] int ReadPnmBody(std::FILE* file, int magic, double threshold, potrace_bitmap_t** out);

// The next character that is neither blank (space, tab, LF, CR, FF) nor part
// of a "#" comment, or EOF (-1). Vertical tab is no blank.
[[nodiscard]] int SkipBlanks(std::FILE* file);

// The next unsigned decimal number; anything else before it is skipped (so a
// sign is ignored). The character that ends the number is pushed back.
// -1 at end of file before a digit, kDecimalOverflow past INT32_MAX.
[[nodiscard]] int ReadDecimal(std::FILE* file);

// The next plain-PBM pixel digit, 0 or 1, skipping everything else; -1 at end.
[[nodiscard]] int ReadPbmDigit(std::FILE* file);

}  // namespace quillform
