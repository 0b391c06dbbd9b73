// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/PictureToBitmap.h"

#include <QImage>

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "picture/Decoders.h"
#include "picture/PictureResult.h"
#include "picture/Rows.h"
#include "util/Bands.h"

namespace quillform {

// Each word built in a register and stored once.
void BitmapSink::PutRow(int y, const std::uint8_t* p) noexcept {
  const int w = map_.w;
  potrace_word* word = map_.map + static_cast<std::ptrdiff_t>(map_.h - 1 - y) * map_.dy;
  const auto bit = [this](const std::uint8_t* px) {
    return static_cast<potrace_word>(black_.Black(static_cast<unsigned>(px[0] + px[1] + px[2])));
  };
  int x = 0;
  for (; x + kWordBits <= w; x += kWordBits) {
    potrace_word bits = 0;
    for (int b = 0; b < kWordBits; ++b, p += 3) bits = bits << 1 | bit(p);
    *word++ = bits;
  }
  if (x < w) {
    const int n = w - x;
    potrace_word bits = 0;
    for (int b = 0; b < n; ++b, p += 3) bits = bits << 1 | bit(p);
    *word = bits << (kWordBits - n);
  }
}

int PictureToBitmap(const char* source, double threshold, BitmapPtr& out, int threads) {
  QImage image;
  DecodeRequest request;
  request.twoLevelBitmap = true;  // refused before decoding when the bitmap cannot hold it
  if (const int code = ReadPicture(source, image, request); code != kPictureOk) return code;
  BitmapPtr bitmap = NewBitmap(image.width(), image.height());
  if (bitmap == nullptr) return kPictureNoMemory;

  // Bands of at least this many rows; a small picture is not worth a thread.
  constexpr int kBandRows = 256;
  const int bands = BandCount(image.height(), kBandRows, std::max(threads, 1));
  std::vector<int> codes(static_cast<std::size_t>(bands), kPictureOk);
  const auto rowBytes = static_cast<std::size_t>(image.width()) * 3;
  RunInBands(image.height(), bands, [&](int band, int first, int end) {
    std::unique_ptr<std::uint8_t[]> row(new (std::nothrow) std::uint8_t[std::max<std::size_t>(rowBytes, 1)]);
    if (row == nullptr) {
      codes[static_cast<std::size_t>(band)] = kPictureNoMemory;
      return;
    }
    RowSource rows(image);
    BitmapSink sink(threshold, *bitmap);
    for (int y = first; y < end; ++y) sink.PutRow(y, rows.OverWhite(y, row.get()));
  });
  for (const int code : codes) {
    if (code != kPictureOk) return code;
  }
  out = std::move(bitmap);
  return kPictureOk;
}

}  // namespace quillform
