// SPDX-License-Identifier: GPL-3.0-or-later
#include "bitmap/Bitmap.h"

#include <cstdlib>

namespace quillform {

void BitmapDeleter::operator()(potrace_bitmap_t* bitmap) const noexcept {
  if (bitmap == nullptr) return;
  // The map goes first because its pointer lives in the record; a null map is fine, since free
  // ignores null.
  std::free(bitmap->map);
  std::free(bitmap);
}

int WordsPerRow(int width) noexcept {
  if (width < 0) return -1;
  // (w + W - 1) / W without overflowing for widths near INT_MAX.
  return width / kWordBits + (width % kWordBits != 0 ? 1 : 0);
}

bool MapBytes(int width, int height, std::size_t& bytes) noexcept {
  const int dy = WordsPerRow(width);
  if (dy < 0 || height < 0) return false;
  const std::size_t words_per_row = static_cast<std::size_t>(dy);
  const std::size_t rows = static_cast<std::size_t>(height);
  const std::size_t row_bytes = words_per_row * sizeof(potrace_word);
  // Dividing the limit keeps the product below from overflowing, and the zero test avoids dividing
  // by zero. With 64-bit words, a width of 60000 takes 938 words or 7504 bytes a row, so up to
  // 71544 rows pass.
  if (row_bytes != 0 && rows > kMaxBitmapBytes / row_bytes) return false;
  bytes = row_bytes * rows;
  return true;
}

BitmapPtr NewBitmap(int width, int height) noexcept {
  std::size_t bytes = 0;
  if (!MapBytes(width, height, bytes)) return nullptr;
  auto* record = static_cast<potrace_bitmap_t*>(std::malloc(sizeof(potrace_bitmap_t)));
  if (record == nullptr) return nullptr;
  // Owned from here on, so the early return after a failed calloc still frees the record.
  BitmapPtr bitmap(record);
  bitmap->w = width;
  bitmap->h = height;
  bitmap->dy = WordsPerRow(width);
  // calloc even for an empty map, so map is never a dangling value.
  bitmap->map = static_cast<potrace_word*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
  if (bitmap->map == nullptr) return nullptr;
  return bitmap;
}

void InvertBitmap(potrace_bitmap_t& bitmap) noexcept {
  if (bitmap.w <= 0 || bitmap.h <= 0) return;
  for (int y = 0; y < bitmap.h; ++y)
    InvertRow(bitmap.map + static_cast<std::ptrdiff_t>(y) * bitmap.dy, bitmap.w);
}

void InvertRow(potrace_word* row, int width) noexcept {
  const int whole = width / kWordBits;
  for (int i = 0; i < whole; ++i) row[i] = ~row[i];
  const int tail = width % kWordBits;
  // The mask keeps the top `tail` bits and zeroes the padding: width 70 with 64-bit words keeps 6
  // bits of row[1]. When tail is 0, row[whole] would lie past this row.
  if (tail != 0) row[whole] = ~row[whole] & ~(~potrace_word{0} >> tail);
}

}  // namespace quillform
