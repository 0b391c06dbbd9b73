// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a PNM ("P1" to "P6") or BMP file into the two-level bitmap that
// potrace traces. Grey and colour samples become black or white against a
// caller's threshold (a fraction of full intensity, see Threshold.h).
#pragma once

#include "bitmap/Bitmap.h"
#include "bitmap/Threshold.h"

#include <QtGlobal>

#include <cstdio>
#include <string>

namespace quillform {

// Results of ReadBitmap and of the body readers.
inline constexpr int kReadOk = 0;              // the whole picture was read
inline constexpr int kReadTruncated = 1;       // file ended in the pixels; the rest is white
inline constexpr int kReadNoMemory = -1;       // map too large for the limit, or out of memory
inline constexpr int kReadFormatError = -2;    // ReadError names the fault
inline constexpr int kReadEmpty = -3;          // nothing but blanks and comments
inline constexpr int kReadUnknownFormat = -4;  // neither "P1".."P6" nor "BM"

// The texts ReadError can hold (static, never freed), in English;
// ReadResultText gives them in the user's language.
inline constexpr const char* kInvalidPbm = QT_TRANSLATE_NOOP("ReadBitmap", "invalid pbm file");
inline constexpr const char* kInvalidPgm = QT_TRANSLATE_NOOP("ReadBitmap", "invalid pgm file");
inline constexpr const char* kInvalidPpm = QT_TRANSLATE_NOOP("ReadBitmap", "invalid ppm file");
inline constexpr const char* kInvalidBmp = QT_TRANSLATE_NOOP("ReadBitmap", "invalid bmp file");
inline constexpr const char* kBmpPlanes = QT_TRANSLATE_NOOP("ReadBitmap", "cannot handle bmp planes");
inline constexpr const char* kBmp16Bit = QT_TRANSLATE_NOOP("ReadBitmap", "cannot handle bmp 16-bit coding");

// The last format error's message; meaningful only right after a -2.
// Per thread, so the GUI thread sees exactly the single-reader behaviour and
// a batch tool may read several files in parallel.
extern thread_local constinit const char* ReadError;

// Reads a bitmap from file (read forward one byte at a time; a read error counts
// as end of file). On kReadOk and kReadTruncated *out receives a new bitmap that
// the caller owns (free map, then record; BitmapPtr does both); on every other
// result *out is left untouched. threshold is passed to the body reader as is.
[[nodiscard]] int ReadBitmap(std::FILE* file, double threshold, potrace_bitmap_t** out);

// The same, handing the bitmap to an owner; out is reset only on 0 and 1.
[[nodiscard]] int ReadBitmap(std::FILE* file, double threshold, BitmapPtr& out);

// The text a user reads for a result; for kReadFormatError it is error (the
// ReadError of that read) when set.
[[nodiscard]] std::string ReadResultText(int result, const char* error);
[[nodiscard]] inline std::string ReadResultText(int result) {
  return ReadResultText(result, ReadError);
}

}  // namespace quillform
