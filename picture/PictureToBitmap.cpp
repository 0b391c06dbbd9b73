#include "picture/PictureToBitmap.h"

#include <QImage>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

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

BitmapSink::BitmapSink(double threshold, potrace_bitmap_t& target, int first_row) noexcept
    : BitmapSink(threshold) {
  target_ = &target;
  firstRow_ = first_row;
}

bool BitmapSink::Complete() const noexcept { return map_ != nullptr && y_ <= stopY_; }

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

  if (target_ != nullptr) {
    if (width != target_->w || firstRow_ < 0 || height > target_->h - firstRow_) return EINVAL;
    map_ = target_;
  } else {
    bitmap_ = NewBitmap(width, height);
    if (bitmap_ == nullptr) return ENOMEM;
    map_ = bitmap_.get();
  }
  // Rows arrive from the top; the bitmap counts them from the bottom.
  const int top = map_->h - 1 - firstRow_;
  stopY_ = top - height;
  y_ = width > 0 ? top : stopY_;  // a picture without columns has no pixels to wait for
  x_ = 0;
  if (y_ > stopY_) word_ = map_->map + static_cast<std::ptrdiff_t>(y_) * map_->dy;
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
  if (++x_ == map_->w) {
    if (mask_ != kWordMsb) *word_ = bits_;
    bits_ = 0;
    mask_ = kWordMsb;
    x_ = 0;
    if (--y_ > stopY_) word_ = map_->map + static_cast<std::ptrdiff_t>(y_) * map_->dy;
  }
}

// A whole row at once, as WriteImageAsPpm hands them over: each word built
// in a register and stored once.
void BitmapSink::PutRow(const std::uint8_t* p) noexcept {
  const int w = map_->w;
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
  if (--y_ > stopY_) word_ = map_->map + static_cast<std::ptrdiff_t>(y_) * map_->dy;
}

int BitmapSink::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  const std::uint8_t* const end = p + size;
  if (map_ == nullptr) {
    if (const int error = ReadHeader(p, end); error != 0) return error;
    if (map_ == nullptr) return 0;
  }
  // A pixel split across chunks first, then whole pixels.
  while (p < end && partialBytes_ != 0) {
    if (y_ <= stopY_) return EINVAL;
    partialSum_ += *p++;
    if (++partialBytes_ == 3) {
      PutPixel(partialSum_);
      partialSum_ = 0;
      partialBytes_ = 0;
    }
  }
  const std::size_t rowBytes = static_cast<std::size_t>(map_->w) * 3;
  while (end - p >= 3) {
    if (y_ <= stopY_) return EINVAL;
    if (x_ == 0 && static_cast<std::size_t>(end - p) >= rowBytes) {
      PutRow(p);
      p += rowBytes;
      continue;
    }
    PutPixel(p[0] + p[1] + p[2]);
    p += 3;
  }
  while (p < end) {
    if (y_ <= stopY_) return EINVAL;
    partialSum_ += *p++;
    ++partialBytes_;
  }
  return 0;
}

int PictureToBitmap(const char* source, double threshold, BitmapPtr& out, int threads) {
  QImage image;
  DecodeRequest request;
  request.twoLevelBitmap = true;  // refused before decoding when the bitmap cannot hold it
  if (const int code = ReadPicture(source, image, request); code != kPictureOk) return code;
  const int height = image.height();
  // Bands of at least this many rows; a small picture is not worth a thread.
  constexpr int kBandRows = 256;
  const int bands = std::clamp(std::min(threads, height / kBandRows), 1, 64);
  if (bands == 1) {
    BitmapSink sink(threshold);
    const int code = WriteImageAsPpm(image, sink);
    if (code != kPictureOk) return code;
    // WriteImageAsPpm writes every row; anything short is a fault of ours.
    if (!sink.Complete()) return kPictureBadData;
    out = sink.Take();
    return kPictureOk;
  }

  BitmapPtr bitmap = NewBitmap(image.width(), height);
  if (bitmap == nullptr) return kPictureNoMemory;
  std::vector<int> codes(static_cast<std::size_t>(bands), kPictureOk);
  {
    std::vector<std::jthread> workers;
    for (int b = 0; b < bands; ++b) {
      const int first = static_cast<int>(static_cast<long long>(height) * b / bands);
      const int last = static_cast<int>(static_cast<long long>(height) * (b + 1) / bands);
      // The band's rows as a picture of their own, sharing the pixels.
      QImage band(image.constScanLine(first), image.width(), last - first, image.bytesPerLine(), image.format());
      if (!image.colorTable().isEmpty()) band.setColorTable(image.colorTable());
      workers.emplace_back([band = std::move(band), &bitmap, &codes, b, first, threshold] {
        BitmapSink sink(threshold, *bitmap, first);
        int code = WriteImageAsPpm(band, sink);
        if (code == kPictureOk && !sink.Complete()) code = kPictureBadData;
        codes[static_cast<std::size_t>(b)] = code;
      });
    }
  }  // joined
  for (const int code : codes) {
    if (code != kPictureOk) return code;
  }
  out = std::move(bitmap);
  return kPictureOk;
}

}  // namespace quillform
