// SPDX-License-Identifier: GPL-3.0-or-later
#include "bitmap/PnmReader.h"

#include "bitmap/ReadBitmap.h"
#include "bitmap/ReadSupport.h"

#include <array>
#include <cstdint>
#include <limits>

namespace quillform {

namespace {

inline int Get(std::FILE* file) {
  return getc_unlocked(file);
}

inline bool IsDigit(int c) {
  return c >= '0' && c <= '9';
}

// Result of one pixel decoder: the picture complete, the file ended inside
// it, or a sample number too long to hold.
constexpr int kPixelsDone = kReadOk;
constexpr int kPixelsCut = kReadTruncated;
constexpr int kPixelsBad = kReadFormatError;

// Bytes of a raw bitmap row, (w + 7) / 8 without overflow near INT_MAX.
inline int RowBytes(int w) {
  return w / 8 + (w % 8 != 0 ? 1 : 0);
}

// The file stores the top row first while the bitmap counts rows from the bottom, so y runs from h
// - 1 down to 0, as in every decoder here. Digits need no blanks between them: "0110" is four
// pixels.
int PlainBitmap(std::FILE* file, potrace_bitmap_t& bm) {
  for (int y = bm.h - 1; y >= 0; --y) {
    RowWriter row(bm, y);
    for (int x = 0; x < bm.w; ++x) {
      const int digit = ReadPbmDigit(file);
      if (digit < 0) {
        // Stores the pixels gathered so far in the unfinished word; without it up to a word's
        // worth of pixels already read would be lost from the truncated picture.
        row.Flush();
        return kPixelsCut;
      }
      row.Put(digit == 1);
    }
    row.Flush();
  }
  return kPixelsDone;
}

// "P2" and "P3": samples per pixel 1 or 3, white when their sum > limit.
int PlainSamples(std::FILE* file, potrace_bitmap_t& bm, int samples, double limit) {
  for (int y = bm.h - 1; y >= 0; --y) {
    RowWriter row(bm, y);
    for (int x = 0; x < bm.w; ++x) {
      // 64 bits wide because ReadDecimal lets each sample reach INT32_MAX, and three of those
      // overflow an int.
      std::int64_t sum = 0;
      for (int i = 0; i < samples; ++i) {
        const int v = ReadDecimal(file);
        // Tested before the general v < 0, since kDecimalOverflow is negative too and would
        // otherwise pass for the end of the file. No Flush is needed: ReadPnmBody drops the bitmap
        // on this result.
        if (v == kDecimalOverflow) return kPixelsBad;
        if (v < 0) {
          row.Flush();
          return kPixelsCut;
        }
        sum += v;
      }
      row.Put(IsBlack(static_cast<double>(sum), limit));
    }
    row.Flush();
  }
  return kPixelsDone;
}

int RawBitmap(std::FILE* file, potrace_bitmap_t& bm) {
  const int bytes = RowBytes(bm.w);
  for (int y = bm.h - 1; y >= 0; --y) {
    for (int j = 0; j < bytes; ++j) {
      const int c = Get(file);
      if (c == EOF) return kPixelsCut;
      // Each byte goes into the map at once, so a cut file leaves nothing to flush.
      OrRowByte(bm, y, j, static_cast<unsigned>(c));
    }
  }
  return kPixelsDone;
}

// "P5" and "P6" with one byte per sample: every possible sum looked up in a
// table made once with the same double comparison.
template <int kSamples>
int RawBytes(std::FILE* file, potrace_bitmap_t& bm, double limit) {
  std::array<bool, kSamples * 255 + 1> black{};
  // With threshold 0.5 and maxval 255 the one-sample limit is 127.5: entry 127 is black, 128
  // white. The sum below cannot pass kSamples * 255, so it stays inside the table.
  for (int s = 0; s <= kSamples * 255; ++s) black[static_cast<std::size_t>(s)] = IsBlack(s, limit);
  for (int y = bm.h - 1; y >= 0; --y) {
    RowWriter row(bm, y);
    for (int x = 0; x < bm.w; ++x) {
      int sum = 0;
      for (int i = 0; i < kSamples; ++i) {
        const int c = Get(file);
        if (c == EOF) {
          row.Flush();
          return kPixelsCut;
        }
        sum += c;
      }
      row.Put(black[static_cast<std::size_t>(sum)]);
    }
    row.Flush();
  }
  return kPixelsDone;
}

// "P5" and "P6" with two bytes per sample, high byte first.
int RawWords(std::FILE* file, potrace_bitmap_t& bm, int samples, double limit) {
  for (int y = bm.h - 1; y >= 0; --y) {
    RowWriter row(bm, y);
    for (int x = 0; x < bm.w; ++x) {
      // An int is enough here: three samples of at most 65535 add up to 196605.
      int sum = 0;
      for (int i = 0; i < samples; ++i) {
        const int high = Get(file);
        // The low byte is read only if the high one was there; a sample cut in half ends the
        // picture just like a missing one.
        const int low = high == EOF ? EOF : Get(file);
        if (low == EOF) {
          row.Flush();
          return kPixelsCut;
        }
        sum += high * 256 + low;
      }
      row.Put(IsBlack(static_cast<double>(sum), limit));
    }
    row.Flush();
  }
  return kPixelsDone;
}

// ReadPnmBody has already refused characters outside '1' to '6', so the default stands for '3' and
// '6'.
const char* MessageFor(int magic) {
  switch (magic) {
    case '1':
    case '4': return kInvalidPbm;
    case '2':
    case '5': return kInvalidPgm;
    default: return kInvalidPpm;
  }
}

}  // namespace

int SkipBlanks(std::FILE* file) {
  for (;;) {
    int c = Get(file);
    // The newline that ends a comment falls through to the blank test and is skipped there; a
    // comment cut by the end of the file returns EOF.
    if (c == '#') {
      do {
        c = Get(file);
      } while (c != '\n' && c != EOF);
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') continue;
    return c;
  }
}

int ReadDecimal(std::FILE* file) {
  int c = SkipBlanks(file);
  while (c != EOF && !IsDigit(c)) c = SkipBlanks(file);
  if (c == EOF) return -1;
  // Held in 64 bits so that the next digit can be added before the range test: value is at most
  // INT32_MAX at that point, and ten times that plus 9 still fits.
  std::int64_t value = c - '0';
  for (;;) {
    c = Get(file);
    if (c == EOF) return static_cast<int>(value);
    if (!IsDigit(c)) {
      // Pushed back so that a '#' right after a number still opens a comment, and so that
      // ReadPnmBody can drop exactly one byte before raw pixels, which may themselves look like
      // blanks or digits.
      std::ungetc(c, file);
      return static_cast<int>(value);
    }
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return kDecimalOverflow;
  }
}

int ReadPbmDigit(std::FILE* file) {
  for (;;) {
    const int c = SkipBlanks(file);
    if (c == '0') return 0;
    if (c == '1') return 1;
    if (c == EOF) return -1;
  }
}

int ReadPnmBody(std::FILE* file, int magic, double threshold, potrace_bitmap_t** out) {
  if (magic < '1' || magic > '6') return kReadUnknownFormat;
  // Stdio locks are recursive, so taking this again under ReadBitmap's own lock does not deadlock.
  StreamLock lock(file);
  const char* const message = MessageFor(magic);
  const auto format_error = [message] {
    ReadError = message;
    return kReadFormatError;
  };

  const int w = ReadDecimal(file);
  // Catches both a missing number (-1) and one too large (-2).
  if (w < 0) return format_error();
  const int h = ReadDecimal(file);
  if (h < 0) return format_error();
  // NewBitmap refuses sizes past kMaxBitmapBytes before asking for memory.
  BitmapPtr bm = NewBitmap(w, h);
  if (!bm) return kReadNoMemory;

  const bool bilevel = magic == '1' || magic == '4';
  int maxval = 0;
  if (!bilevel) {
    maxval = ReadDecimal(file);
    if (maxval <= 0) return format_error();
  }
  // The byte that ended the last header number, whatever it is.
  if (magic >= '4' && Get(file) == EOF) return format_error();

  const double m = maxval;
  const double grey_limit = GreyLimit(threshold, m);
  const double colour_limit = ColourLimit(threshold, m);
  int result = kPixelsDone;
  // Without columns there are no pixels to read, so the result stays kPixelsDone and the empty
  // bitmap is handed over.
  if (w > 0) {
    switch (magic) {
      case '1': result = PlainBitmap(file, *bm); break;
      case '2': result = PlainSamples(file, *bm, 1, grey_limit); break;
      case '3': result = PlainSamples(file, *bm, 3, colour_limit); break;
      case '4': result = RawBitmap(file, *bm); break;
      case '5':
        result = maxval <= 255 ? RawBytes<1>(file, *bm, grey_limit) : RawWords(file, *bm, 1, grey_limit);
        break;
      default:
        result = maxval <= 255 ? RawBytes<3>(file, *bm, colour_limit) : RawWords(file, *bm, 3, colour_limit);
        break;
    }
  }
  // Returning here lets bm free the half-filled bitmap and leaves *out untouched; a cut picture
  // goes on and is handed over.
  if (result == kPixelsBad) return format_error();
  *out = bm.release();
  return result;
}

}  // namespace quillform
