#include "picture/PictureToBitmap.h"

#include <QImage>

#include <cerrno>
#include <cstring>

#include "picture/Decoders.h"
#include "picture/PictureResult.h"

namespace quillform {

namespace {

// Reads an unsigned decimal of at most nine digits from text at pos.
bool ParseNumber(const char* text, std::size_t& pos, int& value) {
  std::size_t digits = 0;
  value = 0;
  while (text[pos] >= '0' && text[pos] <= '9') {
    if (++digits > 9) return false;
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  return digits > 0;
}

}  // namespace

BitmapSink::BitmapSink(double threshold) noexcept : threshold_(threshold) {
  // The reader's rule for a P6 of maxval 255, in its order of products.
  const double limit = (threshold_ * 3) * 255.0;
  for (int s = 0; s <= 3 * 255; ++s) black_[s] = !(static_cast<double>(s) > limit);
}

bool BitmapSink::Complete() const noexcept { return bitmap_ != nullptr && y_ < 0; }

int BitmapSink::ReadHeader(const std::uint8_t*& p, const std::uint8_t* end) {
  while (p < end && newlines_ < 3) {
    if (headerSize_ + 1 >= sizeof header_) return EINVAL;
    const char c = static_cast<char>(*p++);
    header_[headerSize_++] = c;
    if (c == '\n') ++newlines_;
  }
  if (newlines_ < 3) return 0;  // the rest comes with the next chunk

  header_[headerSize_] = '\0';
  std::size_t pos = 0;
  int width = 0;
  int height = 0;
  if (std::strncmp(header_, "P6\n", 3) != 0) return EINVAL;
  pos = 3;
  if (!ParseNumber(header_, pos, width) || header_[pos++] != ' ') return EINVAL;
  if (!ParseNumber(header_, pos, height) || header_[pos++] != '\n') return EINVAL;
  if (std::strcmp(header_ + pos, "255\n") != 0) return EINVAL;

  bitmap_ = NewBitmap(width, height);
  if (bitmap_ == nullptr) return ENOMEM;
  y_ = width > 0 ? height - 1 : -1;  // a picture without columns has no pixels to wait for
  x_ = 0;
  if (y_ >= 0) word_ = bitmap_->map + static_cast<std::ptrdiff_t>(y_) * bitmap_->dy;
  return 0;
}

inline void BitmapSink::PutPixel(int sum) noexcept {
  if (black_[sum]) bits_ |= mask_;
  mask_ >>= 1;
  if (mask_ == 0) {
    *word_++ = bits_;
    bits_ = 0;
    mask_ = kWordMsb;
  }
  if (++x_ == bitmap_->w) {
    if (mask_ != kWordMsb) *word_ = bits_;
    bits_ = 0;
    mask_ = kWordMsb;
    x_ = 0;
    if (--y_ >= 0) word_ = bitmap_->map + static_cast<std::ptrdiff_t>(y_) * bitmap_->dy;
  }
}

// A whole row at once, as WriteImageAsPpm hands them over: each word built
// in a register and stored once.
void BitmapSink::PutRow(const std::uint8_t* p) noexcept {
  const int w = bitmap_->w;
  potrace_word* word = word_;
  int x = 0;
  for (; x + kWordBits <= w; x += kWordBits) {
    potrace_word bits = 0;
    for (int b = 0; b < kWordBits; ++b, p += 3) bits = bits << 1 | static_cast<potrace_word>(black_[p[0] + p[1] + p[2]]);
    *word++ = bits;
  }
  if (x < w) {
    const int n = w - x;
    potrace_word bits = 0;
    for (int b = 0; b < n; ++b, p += 3) bits = bits << 1 | static_cast<potrace_word>(black_[p[0] + p[1] + p[2]]);
    *word = bits << (kWordBits - n);
  }
  if (--y_ >= 0) word_ = bitmap_->map + static_cast<std::ptrdiff_t>(y_) * bitmap_->dy;
}

int BitmapSink::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  const std::uint8_t* const end = p + size;
  if (bitmap_ == nullptr) {
    if (const int error = ReadHeader(p, end); error != 0) return error;
    if (bitmap_ == nullptr) return 0;
  }
  // A pixel split across chunks first, then whole pixels.
  while (p < end && partialBytes_ != 0) {
    if (y_ < 0) return EINVAL;
    partialSum_ += *p++;
    if (++partialBytes_ == 3) {
      PutPixel(partialSum_);
      partialSum_ = 0;
      partialBytes_ = 0;
    }
  }
  const std::size_t rowBytes = static_cast<std::size_t>(bitmap_->w) * 3;
  while (end - p >= 3) {
    if (y_ < 0) return EINVAL;
    if (x_ == 0 && static_cast<std::size_t>(end - p) >= rowBytes) {
      PutRow(p);
      p += rowBytes;
      continue;
    }
    PutPixel(p[0] + p[1] + p[2]);
    p += 3;
  }
  while (p < end) {
    if (y_ < 0) return EINVAL;
    partialSum_ += *p++;
    ++partialBytes_;
  }
  return 0;
}

int PictureToBitmap(const char* source, double threshold, BitmapPtr& out) {
  QImage image;
  if (const int code = ReadPicture(source, image, 0); code != kPictureOk) return code;
  BitmapSink sink(threshold);
  const int code = WriteImageAsPpm(image, sink);
  if (code != kPictureOk) return code;
  // WriteImageAsPpm writes every row; anything short is a fault of ours.
  if (!sink.Complete()) return kPictureBadData;
  out = sink.Take();
  return kPictureOk;
}

}  // namespace quillform
