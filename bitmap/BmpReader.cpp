// SPDX-License-Identifier: GPL-3.0-or-later
#include "bitmap/BmpReader.h"

#include "bitmap/ReadBitmap.h"
#include "bitmap/ReadSupport.h"
#include "util/Bytes.h"

#include <array>
#include <limits>
#include <memory>
#include <new>

namespace quillform {

thread_local constinit std::int32_t StreamOffset = 0;
thread_local constinit std::int32_t RowByteCount = 0;

namespace {

// Counters wrap rather than overflow: a 24-bit picture near the size limit is
// a file of several GiB.
inline void Advance(std::uint32_t n) noexcept {
  StreamOffset = static_cast<std::int32_t>(static_cast<std::uint32_t>(StreamOffset) + n);
  RowByteCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(RowByteCount) + n);
}

// One counted byte, or EOF (counters unchanged).
inline int ReadByte(std::FILE* file) {
  const int c = getc_unlocked(file);
  if (c != EOF) Advance(1);
  return c;
}

inline unsigned ChannelSum(std::uint32_t c) {
  return (c & 0xff) + ((c >> 8) & 0xff) + ((c >> 16) & 0xff);
}

constexpr int kDecodeDone = kReadOk;
constexpr int kDecodeCut = kReadTruncated;
constexpr int kDecodeBadPad = kReadFormatError;

// What a decoder needs besides the stream.
struct Decode {
  std::FILE* file;
  potrace_bitmap_t& bm;
  const BmpHeader& header;
  const std::uint8_t* flags;  // colours_used entries, 1 = black
  std::uint32_t colours;
  const SumThreshold& test;
  bool invert_bits;  // 1-bit polarity: colour 0 is the darker

  // Bitmap row of file row y'.
  [[nodiscard]] int Row(std::int64_t file_row) const {
    return static_cast<int>(header.top_down ? bm.h - 1 - file_row : file_row);
  }
  // Indices past the table take white rather than reading past the flags.
  [[nodiscard]] bool BlackIndex(unsigned index) const { return index < colours && flags[index] != 0; }
};

// Row loop of the uncompressed encodings: pixels, then pad to 4 bytes.
template <typename RowFn>
int UncompressedRows(Decode& d, RowFn decode_row) {
  if (d.bm.h > 0) ResetRowCount();
  if (d.bm.w == 0) return kDecodeDone;  // rows of no bytes and no padding
  for (int file_row = 0; file_row < d.bm.h; ++file_row) {
    ResetRowCount();
    if (decode_row(d.Row(file_row)) != 0) return kDecodeCut;
    if (SkipRowPadding(d.file) != 0) return kDecodeBadPad;
  }
  return kDecodeDone;
}

int OneBit(Decode& d) {
  const int bytes = d.bm.w / 8 + (d.bm.w % 8 != 0 ? 1 : 0);
  const unsigned mask = d.invert_bits ? 0xffu : 0u;
  return UncompressedRows(d, [&](int y) {
    for (int j = 0; j < bytes; ++j) {
      const int c = ReadByte(d.file);
      if (c == EOF) return 1;
      OrRowByte(d.bm, y, j, static_cast<unsigned>(c) ^ mask);
    }
    return 0;
  });
}

int PackedIndices(Decode& d, unsigned b) {
  return UncompressedRows(d, [&](int y) {
    RowWriter row(d.bm, y);
    std::uint32_t buffer = 0;
    unsigned count = 0;
    for (int x = 0; x < d.bm.w; ++x) {
      if (count < b) {
        const int c = ReadByte(d.file);
        if (c == EOF) {
          row.Flush();
          return 1;
        }
        buffer |= static_cast<std::uint32_t>(c) << (24 - count);
        count += 8;
      }
      const unsigned index = buffer >> (32 - b);
      buffer <<= b;
      count -= b;
      row.Put(d.BlackIndex(index));
    }
    row.Flush();
    return 0;
  });
}

// The hot loop of true-colour pictures: the pixel's bytes are read inline and
// counted once per row, which leaves the counters as ReadLittleEndian per
// pixel would (a pixel cut by the end of the file is not counted).
template <int kBytes>
int ChannelSums(Decode& d) {
  std::FILE* const file = d.file;
  return UncompressedRows(d, [&](int y) {
    RowWriter row(d.bm, y);
    int x = 0;
    for (; x < d.bm.w; ++x) {
      const int blue = getc_unlocked(file);
      if (blue == EOF) break;
      const int green = getc_unlocked(file);
      if (green == EOF) break;
      const int red = getc_unlocked(file);
      if (red == EOF) break;
      if constexpr (kBytes == 4) {
        if (getc_unlocked(file) == EOF) break;  // the fourth byte plays no part
      }
      row.Put(d.test.Black(static_cast<unsigned>(blue + green + red)));
    }
    row.Flush();
    Advance(static_cast<std::uint32_t>(x) * kBytes);
    return x < d.bm.w ? 1 : 0;
  });
}

// Position of a mask's lowest set bit; 32 for an empty mask.
unsigned MaskShift(std::uint32_t mask) {
  if (mask == 0) return 32;
  unsigned shift = 0;
  while ((mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

inline std::uint64_t Channel(std::uint32_t c, std::uint32_t mask, unsigned shift) {
  return shift >= 32 ? 0 : (c & mask) >> shift;
}

int MaskedSums(Decode& d) {
  const BmpHeader& hd = d.header;
  const unsigned red = MaskShift(hd.red_mask);
  const unsigned green = MaskShift(hd.green_mask);
  const unsigned blue = MaskShift(hd.blue_mask);
  return UncompressedRows(d, [&](int y) {
    RowWriter row(d.bm, y);
    for (int x = 0; x < d.bm.w; ++x) {
      std::uint32_t c = 0;
      if (ReadLittleEndian(d.file, 4, c) != 0) {
        row.Flush();
        return 1;
      }
      // Unscaled: channels wider than 8 bits weigh more, as they come.
      const std::uint64_t s =
          Channel(c, hd.red_mask, red) + Channel(c, hd.green_mask, green) + Channel(c, hd.blue_mask, blue);
      row.Put(d.test.BlackWide(s));
    }
    row.Flush();
    return 0;
  });
}

// Run-length 8 (four = false) and run-length 4. The cursor is 64-bit so that
// deltas piling up in a long file cannot overflow it.
int RunLength(Decode& d, bool four) {
  const std::int64_t w = d.bm.w;
  const std::int64_t h = d.bm.h;
  std::int64_t x = 0;
  std::int64_t file_row = 0;
  const auto put = [&](unsigned index) {
    if (x < w && file_row < h) SetPixel(d.bm, static_cast<int>(x), d.Row(file_row), d.BlackIndex(index));
  };
  for (;;) {
    const int a = ReadByte(d.file);
    if (a == EOF) return kDecodeCut;
    const int b = ReadByte(d.file);
    if (b == EOF) return kDecodeCut;
    if (a > 0) {
      const auto value = static_cast<unsigned>(b);
      for (int i = 0; i < a; ++i) {
        if (four) {
          if (x >= w || file_row >= h) break;  // a run-length 4 run stops at the row end
          put(i % 2 == 0 ? value >> 4 : value & 15u);
        } else {
          if (x >= w) {
            x = 0;
            ++file_row;
          }
          if (file_row >= h) break;
          put(value);
        }
        ++x;
      }
    } else if (b == 0) {
      ++file_row;
      x = 0;
    } else if (b == 1) {
      return kDecodeDone;
    } else if (b == 2) {
      const int dx = ReadByte(d.file);
      if (dx == EOF) return kDecodeCut;
      const int dy = ReadByte(d.file);
      if (dy == EOF) return kDecodeCut;
      x += dx;
      file_row += dy;
    } else {
      unsigned byte = 0;
      for (int i = 0; i < b; ++i) {
        unsigned index = 0;
        if (!four || i % 2 == 0) {
          const int c = ReadByte(d.file);
          if (c == EOF) return kDecodeCut;
          byte = static_cast<unsigned>(c);
          index = four ? byte >> 4 : byte;
        } else {
          index = byte & 15u;
        }
        if (x >= w) {
          x = 0;
          ++file_row;
        }
        if (file_row >= h) break;
        put(index);
        ++x;
      }
      // Absolute runs fill whole 16-bit words in the file.
      const bool pad = four ? ((b + 1) & 2) != 0 : (b & 1) != 0;
      if (pad && ReadByte(d.file) == EOF) return kDecodeCut;
    }
  }
}

int FormatError(const char* message) {
  ReadError = message;
  return kReadFormatError;
}

// Reads the info header fields after the file header, per its size.
bool ReadInfoHeader(std::FILE* file, BmpHeader& hd, std::int64_t& height) {
  std::uint32_t v = 0;
  const auto read = [&](int n, std::uint32_t& field) { return ReadLittleEndian(file, n, field) == 0; };
  if (hd.info_size == 12) {
    hd.entry_size = 3;
    if (!read(2, v)) return false;
    hd.width = static_cast<std::int32_t>(v);
    if (!read(2, v)) return false;
    height = v;
    return read(2, hd.planes) && read(2, hd.bits);
  }
  hd.entry_size = 4;
  if (!read(4, v)) return false;
  hd.width = static_cast<std::int32_t>(v);
  if (!read(4, v)) return false;
  height = static_cast<std::int32_t>(v);
  if (height < 0) {
    height = -height;  // may be 2^31: refused before the bitmap is made
    hd.top_down = true;
  }
  if (!(read(2, hd.planes) && read(2, hd.bits) && read(4, hd.compression) && read(4, hd.image_size) &&
        read(4, hd.x_resolution) && read(4, hd.y_resolution) && read(4, hd.colours_used) &&
        read(4, hd.important_colours))) {
    return false;
  }
  if (hd.info_size > 107) {
    return read(4, hd.red_mask) && read(4, hd.green_mask) && read(4, hd.blue_mask) && read(4, hd.alpha_mask);
  }
  return true;
}

}  // namespace

int ReadLittleEndian(std::FILE* file, int n, std::uint32_t& value) {
  if (n < 1 || n > 4) return 1;
  std::uint8_t bytes[4] = {};  // the bytes a shorter field lacks count as 0
  for (int i = 0; i < n; ++i) {
    const int c = getc_unlocked(file);
    if (c == EOF) return 1;
    bytes[i] = static_cast<std::uint8_t>(c);
  }
  value = Le32(bytes);
  Advance(static_cast<std::uint32_t>(n));
  return 0;
}

void ResetRowCount() noexcept {
  RowByteCount = 0;
}

int SkipRowPadding(std::FILE* file) {
  const unsigned pad = (0u - static_cast<std::uint32_t>(RowByteCount)) & 3u;
  for (unsigned i = 0; i < pad; ++i) {
    if (getc_unlocked(file) == EOF) return 1;
  }
  RowByteCount = 0;
  StreamOffset = static_cast<std::int32_t>(static_cast<std::uint32_t>(StreamOffset) + pad);
  return 0;
}

int SkipToPosition(std::FILE* file, std::int32_t position) {
  while (StreamOffset < position) {
    if (ReadByte(file) == EOF) return 1;
  }
  return 0;
}

int ReadBmpBody(std::FILE* file, double threshold, potrace_bitmap_t** out) {
  StreamLock lock(file);
  ReadError = nullptr;
  StreamOffset = 2;

  BmpHeader hd;
  const auto read4 = [&](std::uint32_t& field) { return ReadLittleEndian(file, 4, field) == 0; };
  if (!(read4(hd.file_size) && read4(hd.reserved) && read4(hd.data_offset) && read4(hd.info_size))) {
    return FormatError(kInvalidBmp);
  }
  const std::uint32_t size = hd.info_size;
  if (size != 12 && size != 40 && size != 64 && size != 108 && size != 124) return FormatError(kInvalidBmp);
  std::int64_t height = 0;
  if (!ReadInfoHeader(file, hd, height)) return FormatError(kInvalidBmp);
  // Channel masks come only from the headers that carry them.
  if (hd.compression == 3 && size < 108) return FormatError(kInvalidBmp);
  if (SkipToPosition(file, static_cast<std::int32_t>(14 + size)) != 0) return FormatError(kInvalidBmp);
  if (hd.planes != 1) return FormatError(kBmpPlanes);

  std::unique_ptr<std::uint8_t[]> flags;
  unsigned sum0 = 0;
  unsigned sum1 = 3 * 255;  // a 1-colour table: colour 1 stands as white
  const SumThreshold test(threshold);
  if (hd.bits <= 8) {
    if (hd.colours_used == 0) hd.colours_used = 1u << hd.bits;
    if (hd.colours_used > kMaxBmpColours) return FormatError(kInvalidBmp);
    flags.reset(new (std::nothrow) std::uint8_t[hd.colours_used]);
    if (!flags) return kReadNoMemory;
    for (std::uint32_t i = 0; i < hd.colours_used; ++i) {
      std::uint32_t entry = 0;
      if (ReadLittleEndian(file, hd.entry_size, entry) != 0) return FormatError(kInvalidBmp);
      const unsigned s = ChannelSum(entry);
      flags[i] = test.Black(s) ? 1 : 0;
      if (i == 0) sum0 = s;
      if (i == 1) sum1 = s;
    }
  }
  // The 12-byte form's pixels follow the table; its offset field is not used.
  if (size != 12 && SkipToPosition(file, static_cast<std::int32_t>(hd.data_offset)) != 0) {
    return FormatError(kInvalidBmp);
  }

  if (hd.width < 0 || height > std::numeric_limits<std::int32_t>::max()) return FormatError(kInvalidBmp);
  hd.height = static_cast<std::int32_t>(height);
  BitmapPtr bm = NewBitmap(hd.width, hd.height);  // refuses sizes past kMaxBitmapBytes
  if (!bm) return kReadNoMemory;

  Decode d{file, *bm, hd, flags.get(), hd.bits <= 8 ? hd.colours_used : 0, test, sum0 < sum1};
  const std::uint64_t key = hd.bits + 256ull * hd.compression;
  int result = kDecodeDone;
  if (key == 1) {
    result = OneBit(d);
  } else if (key >= 2 && key <= 8) {
    result = PackedIndices(d, hd.bits);
  } else if (key == 16) {
    return FormatError(kBmp16Bit);
  } else if (key == 24 || key == 32) {
    result = key == 24 ? ChannelSums<3>(d) : ChannelSums<4>(d);
  } else if (key == 264) {
    result = RunLength(d, false);
  } else if (key == 516) {
    result = RunLength(d, true);
  } else if (key == 800) {
    result = MaskedSums(d);
  } else {
    return FormatError(kInvalidBmp);
  }
  if (result == kDecodeBadPad) return FormatError(kInvalidBmp);
  if (result == kDecodeDone) (void)SkipToPosition(file, static_cast<std::int32_t>(hd.file_size));
  *out = bm.release();
  return result;
}

}  // namespace quillform
