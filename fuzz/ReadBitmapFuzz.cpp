// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to ReadBitmap as a file. Besides what the sanitizers
// catch, it checks the result contract: a known code, a bitmap exactly on 0
// and 1 with the words per row of its width, a message on every format error;
// that a second read of the same bytes gives the same answer and the same
// pixels (nothing left over from the last read, nothing uninitialised); and
// that no bit past the width is set, except within the last byte of a row of
// the decoders that store whole bytes (raw PBM, 1-bit BMP).
#include "bitmap/ReadBitmap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Answer {
  int result = 0;
  const char* error = nullptr;
  quillform::BitmapPtr bitmap;
};

Answer Read(const std::uint8_t* data, std::size_t size, double threshold) {
  using namespace quillform;
  Answer answer;
  // fmemopen refuses an empty buffer; one spare byte stays outside the stream.
  std::vector<std::uint8_t> bytes(data, data + size);
  bytes.push_back(0);
  std::FILE* file = fmemopen(bytes.data(), size == 0 ? 1 : size, "rb");
  if (file == nullptr) std::abort();
  if (size == 0) (void)std::fgetc(file);  // leave an empty stream
  ReadError = nullptr;
  auto* const sentinel = reinterpret_cast<potrace_bitmap_t*>(&bytes);
  potrace_bitmap_t* out = sentinel;
  answer.result = ReadBitmap(file, threshold, &out);
  answer.error = ReadError;
  std::fclose(file);
  Check(answer.result >= kReadUnknownFormat && answer.result <= kReadTruncated);
  if (answer.result == kReadOk || answer.result == kReadTruncated) {
    Check(out != nullptr && out != sentinel);
    answer.bitmap.reset(out);
  } else {
    Check(out == sentinel);
  }
  return answer;
}

// Pixels from this x on must be white in every row: the width, or for a
// whole-byte decoder the width rounded up to a whole byte.
int FirstWhiteColumn(const potrace_bitmap_t& bm, bool whole_bytes) {
  return whole_bytes ? (bm.w % 8 == 0 ? bm.w : bm.w + (8 - bm.w % 8)) : bm.w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillform;
  // The threshold from the input too, so both sides of the sum tests are met.
  const double threshold = size > 0 ? data[size - 1] / 255.0 : 0.5;
  const Answer first = Read(data, size, threshold);
  const Answer second = Read(data, size, threshold);
  Check(first.result == second.result && first.error == second.error);
  if (first.result == kReadFormatError) Check(first.error != nullptr);
  if (!first.bitmap) return 0;

  const potrace_bitmap_t& bm = *first.bitmap;
  const potrace_bitmap_t& again = *second.bitmap;
  Check(bm.w >= 0 && bm.h >= 0 && bm.dy == WordsPerRow(bm.w));
  Check(again.w == bm.w && again.h == bm.h && again.dy == bm.dy);
  std::size_t map_bytes = 0;
  Check(MapBytes(bm.w, bm.h, map_bytes));
  // Look at the whole map of modest pictures, so a short map shows up under ASan.
  // A map of no words (width 0, any height) has nothing to look at.
  if (map_bytes > (std::size_t{16} << 20) || bm.dy == 0) return 0;
  Check(std::memcmp(bm.map, again.map, map_bytes) == 0);

  // Whole bytes are stored by the raw PBM body and the 1-bit BMP body; the
  // first two bytes that are not blanks or comments name the form.
  std::size_t at = 0;
  while (at < size) {
    if (data[at] == '#') {
      while (at < size && data[at] != '\n') ++at;
    } else if (data[at] == ' ' || data[at] == '\t' || data[at] == '\n' || data[at] == '\r' ||
               data[at] == '\f') {
      ++at;
    } else {
      break;
    }
  }
  const bool pbm_raw = at + 1 < size && data[at] == 'P' && data[at + 1] == '4';
  bool bmp_one_bit = false;
  if (at + 30 <= size && data[at] == 'B' && data[at + 1] == 'M') {
    // Offsets from the magic: the info header size at 14, bits per pixel at 24
    // in the 12-byte form and at 28 in the others.
    const std::size_t bits_at = at + (data[at + 14] == 12 && data[at + 15] == 0 ? 24 : 28);
    bmp_one_bit = data[bits_at] == 1 && data[bits_at + 1] == 0;
  }
  const int first_white = FirstWhiteColumn(bm, pbm_raw || bmp_one_bit);
  const int full_words = first_white / kWordBits;
  const potrace_word partial =
      first_white % kWordBits == 0 ? 0 : ~potrace_word{0} >> (first_white % kWordBits);
  for (int y = 0; y < bm.h; ++y) {
    const potrace_word* row = bm.map + static_cast<std::ptrdiff_t>(y) * bm.dy;
    for (int j = full_words; j < bm.dy; ++j) {
      const potrace_word must_be_white = j == full_words && partial != 0 ? partial : ~potrace_word{0};
      Check((row[j] & must_be_white) == 0);
    }
  }
  return 0;
}
