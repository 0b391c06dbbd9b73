// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures for the reader tests: files made from bytes, bitmaps as text, and
// a small BMP writer whose every header field a test can forge.
#pragma once

#include "bitmap/Bitmap.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quillform::test {

// One row of a table of files given as bytes: what ReadBitmap must answer.
struct ReadCase {
  const char* name;
  std::string bytes;
  int result;
  std::vector<std::string> picture;  // expected on 0 and 1
  const char* error = nullptr;       // expected ReadError on -2
  double threshold = 0.5;
};

inline void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << c.name;
}

struct FileCloser {
  void operator()(std::FILE* file) const noexcept {
    if (file != nullptr) std::fclose(file);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A read stream over bytes (a real temporary file, so EOF and push-back
// behave as on disk).
inline FilePtr FileFrom(const std::string& bytes) {
  FilePtr file(std::tmpfile());
  if (file && !bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file.get());
  if (file) std::rewind(file.get());
  return file;
}

// The picture top row first, '#' black and '.' white, pixels x < w only.
inline std::vector<std::string> Picture(const potrace_bitmap_t& bm) {
  std::vector<std::string> rows;
  for (int y = bm.h - 1; y >= 0; --y) {
    std::string row;
    for (int x = 0; x < bm.w; ++x) row += GetPixel(bm, x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// The words of row y (bitmap row, 0 = bottom), to check bits beyond the width.
inline std::vector<potrace_word> RowWords(const potrace_bitmap_t& bm, int y) {
  const potrace_word* first = bm.map + static_cast<std::ptrdiff_t>(y) * bm.dy;
  return {first, first + bm.dy};
}

// The row a whole-byte decoder makes of the bytes 1, 2, ..., count: byte j in
// word j / kWordBytes, the first byte of a word in its most significant bits.
inline std::vector<potrace_word> CountingByteRow(int count, int dy) {
  std::vector<potrace_word> words(static_cast<std::size_t>(dy), 0);
  for (int j = 0; j < count; ++j) {
    words[static_cast<std::size_t>(j / kWordBytes)] |= potrace_word(j + 1)
                                                       << (8 * (kWordBytes - 1 - j % kWordBytes));
  }
  return words;
}

inline void PutLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A BMP file. The defaults make a valid 40-byte-header file; a field left
// unset is derived (offsets, sizes).
struct Bmp {
  std::uint32_t info_size = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;
  std::uint32_t planes = 1;
  std::uint32_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t masks[4] = {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000};
  std::vector<std::uint32_t> palette;  // 0xRRGGBB; written as B, G, R(, palette_fourth)
  std::uint8_t palette_fourth = 0;     // the fourth byte of each 4-byte entry
  std::string pixels;                  // everything after the palette
  std::optional<std::uint32_t> data_offset;
  std::optional<std::uint32_t> file_size;
  std::string between;  // bytes between the palette and the pixels

  [[nodiscard]] std::string Bytes() const {
    std::string info;
    PutLe(info, info_size, 4);
    if (info_size == 12) {
      PutLe(info, static_cast<std::uint32_t>(width), 2);
      PutLe(info, static_cast<std::uint32_t>(height), 2);
      PutLe(info, planes, 2);
      PutLe(info, bits, 2);
    } else {
      PutLe(info, static_cast<std::uint32_t>(width), 4);
      PutLe(info, static_cast<std::uint32_t>(height), 4);
      PutLe(info, planes, 2);
      PutLe(info, bits, 2);
      PutLe(info, compression, 4);
      PutLe(info, static_cast<std::uint32_t>(pixels.size()), 4);
      PutLe(info, 2835, 4);
      PutLe(info, 2835, 4);
      PutLe(info, colours_used, 4);
      PutLe(info, 0, 4);
      if (info_size >= 108)
        for (std::uint32_t mask : masks) PutLe(info, mask, 4);
    }
    if (info.size() < info_size) info.resize(info_size, '\0');
    std::string table;
    for (std::uint32_t c : palette) {
      PutLe(table, c & 0xff, 1);
      PutLe(table, (c >> 8) & 0xff, 1);
      PutLe(table, (c >> 16) & 0xff, 1);
      if (info_size != 12) PutLe(table, palette_fourth, 1);
    }
    const std::uint32_t offset = 14 + static_cast<std::uint32_t>(info.size() + table.size() + between.size());
    const std::uint32_t size = offset + static_cast<std::uint32_t>(pixels.size());
    std::string out = "BM";
    PutLe(out, file_size.value_or(size), 4);
    PutLe(out, 0, 4);
    PutLe(out, data_offset.value_or(offset), 4);
    out += info + table + between + pixels;
    return out;
  }
};

// Bytes from a list of values 0..255.
inline std::string Raw(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += static_cast<char>(b);
  return out;
}

}  // namespace quillform::test
