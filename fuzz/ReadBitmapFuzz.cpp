// Feeds arbitrary bytes to ReadBitmap as a file. Besides what the sanitizers
// catch, it checks the result contract: a known code, a bitmap exactly on 0
// and 1 whose record matches its map, a message on every format error.
#include "bitmap/ReadBitmap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillform;
  // fmemopen refuses an empty buffer; one spare byte stays outside the stream.
  std::vector<std::uint8_t> bytes(data, data + size);
  bytes.push_back(0);
  std::FILE* file = fmemopen(bytes.data(), size == 0 ? 1 : size, "rb");
  if (file == nullptr) return 0;
  if (size == 0) (void)std::fgetc(file);  // leave an empty stream

  // The threshold from the input too, so both sides of the sum tests are met.
  const double threshold = size > 0 ? data[size - 1] / 255.0 : 0.5;
  ReadError = nullptr;
  auto* const sentinel = reinterpret_cast<potrace_bitmap_t*>(&bytes);
  potrace_bitmap_t* out = sentinel;
  const int result = ReadBitmap(file, threshold, &out);
  std::fclose(file);

  Check(result >= kReadUnknownFormat && result <= kReadTruncated);
  if (result != kReadOk && result != kReadTruncated) {
    Check(out == sentinel);
    if (result == kReadFormatError) Check(ReadError != nullptr);
    return 0;
  }
  Check(out != nullptr && out != sentinel);
  BitmapPtr bitmap(out);
  std::size_t map_bytes = 0;
  Check(bitmap->w >= 0 && bitmap->h >= 0 && bitmap->dy == WordsPerRow(bitmap->w));
  Check(MapBytes(bitmap->w, bitmap->h, map_bytes));
  // Touch the whole map of modest pictures, so a short map shows up under ASan.
  if (map_bytes <= (std::size_t{16} << 20)) {
    potrace_word any = 0;
    const std::size_t words = map_bytes / sizeof(potrace_word);
    for (std::size_t i = 0; i < words; ++i) any |= bitmap->map[i];
    volatile potrace_word sink = any;
    (void)sink;
  }
  return 0;
}
