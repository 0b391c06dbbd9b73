// Decoding a picture straight into the two-level bitmap potrace traces,
// without the intermediate PPM file. The bytes thresholded are the PPM the
// conversion writes, so the bitmap is the one ReadBitmap gives for that file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap/Bitmap.h"
#include "picture/PpmWriter.h"

namespace quillform {

// A PpmSink that reads the conversion's raw PPM ("P6\n<w> <h>\n255\n" and
// the rows) and thresholds each pixel as the bitmap reader does for that
// form: white when r + g + b > (threshold x 3) x 255. Chunks may end
// anywhere, inside the header or a pixel. Write returns ENOMEM when the
// bitmap is beyond kMaxBitmapBytes or memory runs out, EINVAL for bytes that
// are not such a PPM (more pixels than the header says included).
class BitmapSink final : public PpmSink {
 public:
  explicit BitmapSink(double threshold) noexcept;
  // A sink for a band of a picture: the PPM's rows go into target from
  // first_row (counted from the top) on; its width must be target's, and it
  // must end within target. Take() then gives nothing.
  BitmapSink(double threshold, potrace_bitmap_t& target, int first_row) noexcept;
  int Write(const void* data, std::size_t size) override;

  // The bitmap once the header was read (rows not yet written are white),
  // else null. Complete() tells whether every pixel arrived.
  [[nodiscard]] BitmapPtr Take() noexcept { return std::move(bitmap_); }
  [[nodiscard]] bool Complete() const noexcept;

 private:
  int ReadHeader(const std::uint8_t*& p, const std::uint8_t* end);
  void PutPixel(int sum) noexcept;
  void PutRow(const std::uint8_t* p) noexcept;

  double threshold_;
  bool black_[3 * 255 + 1] = {};
  char header_[64] = {};
  std::size_t headerSize_ = 0;
  int newlines_ = 0;
  BitmapPtr bitmap_;
  potrace_bitmap_t* target_ = nullptr;  // a band's picture, not ours
  int firstRow_ = 0;
  potrace_bitmap_t* map_ = nullptr;  // where the rows go, once the header is read
  // Where the next pixel goes: column, row (bottom-up), the bytes of the
  // pixel read so far; the rows end when y_ reaches stopY_.
  int x_ = 0;
  int y_ = -1;
  int stopY_ = -1;
  int partialSum_ = 0;
  int partialBytes_ = 0;
  potrace_word* word_ = nullptr;
  potrace_word bits_ = 0;
  potrace_word mask_ = kWordMsb;
};

// Decodes source as PictureToPpm does (same decoder, composited over white)
// and thresholds it into a new bitmap. Returns kPictureOk with out set, or a
// code of PictureResult.h with out untouched: the decoder's refusals as
// PictureToPpm gives them, kPictureNoMemory for a bitmap that cannot be had.
// threads > 1 converts bands of rows on that many threads at once (each
// band is written as a PPM of its own rows into its part of the bitmap, so
// the bits are the same).
[[nodiscard]] int PictureToBitmap(const char* source, double threshold, BitmapPtr& out, int threads = 1);

}  // namespace quillform
