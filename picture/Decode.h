// SPDX-License-Identifier: GPL-3.0-or-later
// The decode stage: Qt's decoders fed through memory the project controls
// (zero-filled, so nothing depends on what the heap held), and the few
// decodings done here where Qt's decoder refuses valid files or gets them
// wrong. What a decoder leaves unwritten is mended afterwards (Mend.h).
#pragma once

#include <QIODevice>
#include <QImage>
#include <QSize>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "picture/Probe.h"

namespace quillform {

struct DecodeRequest;

// A file seen through some of its byte ranges only, read on demand: a PNG
// without the chunks its decoder should not see, at no cost in memory.
// Opened unbuffered, so that pos() is where readData reads.
class SplicedFile final : public QIODevice {
 public:
  SplicedFile(int fd, std::vector<ByteRange> ranges) : fd_(fd), ranges_(std::move(ranges)) {
    for (const ByteRange& r : ranges_) total_ += r.size;
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return total_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    qint64 done = 0;
    std::int64_t at = pos();
    std::int64_t start = 0;  // where the current range begins in the spliced file
    for (const ByteRange& r : ranges_) {
      if (done == maxSize) break;
      if (at < start + r.size) {
        const std::int64_t into = at - start;
        const auto want = static_cast<std::size_t>(std::min<std::int64_t>(r.size - into, maxSize - done));
        const std::size_t got = ReadAt(fd_, r.offset + into, data + done, want);
        done += static_cast<qint64>(got);
        at += static_cast<std::int64_t>(got);
        if (got < want) break;  // the file shrank under us: what there is
      }
      start += r.size;
    }
    return done;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  int fd_;
  std::vector<ByteRange> ranges_;
  std::int64_t total_ = 0;
};

// An image over zero-filled memory of that size and format, every byte
// fill, or a null image (beyond the decode limit, out of memory).
[[nodiscard]] QImage ZeroedImage(QSize size, QImage::Format format, int fill = 0);

[[nodiscard]] bool IsThirtyTwoBit(QImage::Format format) noexcept;

// Qt's BMP decoder refuses more than this many pixels.
inline constexpr std::int64_t kQtBmpMaxPixels = 16384LL * 16384LL;

// A stored BMP beyond kQtBmpMaxPixels, handed to Qt in bands of rows.
[[nodiscard]] int DecodeBmpInBands(const SourceFile& file, const BmpLayout& bmp, const DecodeRequest& request,
                                   QImage& out);

// A plain PBM ("P1") as netpbm reads it; size is what Qt's reader reported.
[[nodiscard]] int DecodePlainPbm(const SourceFile& file, QSize size, QImage& out);

// A 16-bit PNG read from device (the file without its tRNS chunk) as
// RGBA64, for MendPngKey to apply the transparent colour.
[[nodiscard]] int DecodePngWithoutKey(QIODevice& device, QImage& image);

}  // namespace quillform
