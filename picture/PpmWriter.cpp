#include "picture/PpmWriter.h"

#include <unistd.h>

#include <QList>
#include <QRgb>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "picture/PictureResult.h"

namespace quillform {
namespace {

using Byte = std::uint8_t;

// A colour component of alpha a over white: 255 - (255 - c) * a / 255, rounded.
inline Byte OverWhite(int c, int a) noexcept {
  const int t = (255 - c) * a + 128;
  return static_cast<Byte>(255 - ((t + (t >> 8)) >> 8));
}

inline void PutRgb(Byte* out, QRgb px) noexcept {
  const int a = qAlpha(px);
  if (a == 255) {
    out[0] = static_cast<Byte>(qRed(px));
    out[1] = static_cast<Byte>(qGreen(px));
    out[2] = static_cast<Byte>(qBlue(px));
  } else {
    out[0] = OverWhite(qRed(px), a);
    out[1] = OverWhite(qGreen(px), a);
    out[2] = OverWhite(qBlue(px), a);
  }
}

inline void PutPremultiplied(Byte* out, QRgb px) noexcept {
  const int lift = 255 - qAlpha(px);
  const auto add = [lift](int c) { return static_cast<Byte>(c + lift > 255 ? 255 : c + lift); };
  out[0] = add(qRed(px));
  out[1] = add(qGreen(px));
  out[2] = add(qBlue(px));
}

bool IsPaletteFormat(QImage::Format f) noexcept {
  return f == QImage::Format_Mono || f == QImage::Format_MonoLSB || f == QImage::Format_Indexed8 ||
         f == QImage::Format_Grayscale8;
}

// The colour table composited over white, 256 entries. A picture without a
// table reads its indices as a grey ramp over its depth (0 black, the top
// index white), as Qt's own conversions do; indices beyond a table that is
// there are written opaque black, again as Qt converts them.
std::array<Byte, 256 * 3> ExpandedPalette(const QImage& image) {
  std::array<Byte, 256 * 3> palette{};
  const QList<QRgb> table = image.colorTable();
  const int top = image.depth() >= 8 ? 255 : (1 << image.depth()) - 1;
  for (int i = 0; i < 256; ++i) {
    Byte* entry = palette.data() + 3 * i;
    if (table.isEmpty()) {
      const Byte v = static_cast<Byte>((i > top ? top : i) * 255 / top);
      entry[0] = entry[1] = entry[2] = v;
    } else if (i < table.size()) {
      PutRgb(entry, table[i]);
    }
  }
  return palette;
}

void ExpandIndexedRow(const QImage& image, int y, const std::array<Byte, 256 * 3>& palette, Byte* out) {
  const Byte* line = image.constScanLine(y);
  const int width = image.width();
  const auto put = [&](int x, unsigned index) { std::memcpy(out + 3 * x, palette.data() + 3 * index, 3); };
  switch (image.format()) {
    case QImage::Format_Mono:
      for (int x = 0; x < width; ++x) put(x, (line[x >> 3] >> (7 - (x & 7))) & 1U);
      break;
    case QImage::Format_MonoLSB:
      for (int x = 0; x < width; ++x) put(x, (line[x >> 3] >> (x & 7)) & 1U);
      break;
    default:
      for (int x = 0; x < width; ++x) put(x, line[x]);
      break;
  }
}

// 0xAARRGGBB words to R, G, B bytes. This is the row of nearly every photo
// and scan, so four opaque pixels go out as three whole words where the
// machine is little-endian. With alpha, a group of four that is not all
// opaque is composited over white pixel by pixel.
template <bool kAlpha>
void PackRgb32Row(const QRgb* px, int width, Byte* out) noexcept {
  int x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // bswap(0xAARRGGBB) >> 8 holds the bytes R, G, B, 0 in memory order.
    const auto rgb = [](QRgb p) { return __builtin_bswap32(p) >> 8; };
    for (; x + 4 <= width; x += 4) {
      if constexpr (kAlpha) {
        if (((px[x] & px[x + 1] & px[x + 2] & px[x + 3]) >> 24) != 0xff) {
          if (((px[x] | px[x + 1] | px[x + 2] | px[x + 3]) >> 24) == 0) {
            std::memset(out + 3 * x, 255, 12);  // four transparent pixels: background
          } else {
            for (int i = 0; i < 4; ++i) PutRgb(out + 3 * (x + i), px[x + i]);
          }
          continue;
        }
      }
      const std::uint32_t q0 = rgb(px[x]);
      const std::uint32_t q1 = rgb(px[x + 1]);
      const std::uint32_t q2 = rgb(px[x + 2]);
      const std::uint32_t q3 = rgb(px[x + 3]);
      const std::uint32_t words[3] = {q0 | q1 << 24, q1 >> 8 | q2 << 16, q2 >> 16 | q3 << 8};
      std::memcpy(out + 3 * x, words, sizeof words);
    }
  }
  for (; x < width; ++x) {
    if constexpr (kAlpha) {
      PutRgb(out + 3 * x, px[x]);
    } else {
      out[3 * x] = static_cast<Byte>(qRed(px[x]));
      out[3 * x + 1] = static_cast<Byte>(qGreen(px[x]));
      out[3 * x + 2] = static_cast<Byte>(qBlue(px[x]));
    }
  }
}

void ConvertDeepRow(const QImage& image, int y, Byte* out) {
  const int width = image.width();
  const Byte* line = image.constScanLine(y);
  switch (image.format()) {
    case QImage::Format_RGB888:
      std::memcpy(out, line, static_cast<std::size_t>(width) * 3);
      return;
    case QImage::Format_RGB32:
      PackRgb32Row<false>(reinterpret_cast<const QRgb*>(line), width, out);
      return;
    case QImage::Format_ARGB32:
      PackRgb32Row<true>(reinterpret_cast<const QRgb*>(line), width, out);
      return;
    case QImage::Format_ARGB32_Premultiplied: {
      const auto* px = reinterpret_cast<const QRgb*>(line);
      for (int x = 0; x < width; ++x) PutPremultiplied(out + 3 * x, px[x]);
      return;
    }
    default: {
      // Any other layout (16-bit channels, RGB565, ...): Qt converts this
      // one row, which is then composited like ARGB32.
      const QImage row(line, width, 1, image.bytesPerLine(), image.format());
      const QImage argb = row.convertToFormat(QImage::Format_ARGB32);
      const auto* px = reinterpret_cast<const QRgb*>(argb.constScanLine(0));
      if (argb.isNull()) {
        std::memset(out, 0, static_cast<std::size_t>(width) * 3);
        return;
      }
      for (int x = 0; x < width; ++x) PutRgb(out + 3 * x, px[x]);
      return;
    }
  }
}

}  // namespace

int FdSink::Write(const void* data, std::size_t size) {
  const auto* p = static_cast<const Byte*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

namespace {

// Gathers the header and the rows into writes of about kPpmWriteBatchBytes,
// so a picture of narrow rows is not one system call a row. A row longer
// than a batch is written on its own. A failed write does not stop the
// rest; the code of the last failed write is kept.
class BatchedOutput {
 public:
  explicit BatchedOutput(PpmSink& sink) : sink_(sink) {}

  [[nodiscard]] bool Allocate() {
    buffer_.reset(new (std::nothrow) Byte[kPpmWriteBatchBytes]);
    return buffer_ != nullptr;
  }
  // Room for size bytes in the batch, or nullptr when they do not fit one.
  Byte* Reserve(std::size_t size) {
    if (size > kPpmWriteBatchBytes) return nullptr;
    if (used_ + size > kPpmWriteBatchBytes) Flush();
    Byte* room = buffer_.get() + used_;
    used_ += size;
    return room;
  }
  void Put(const void* data, std::size_t size) {
    if (Byte* room = Reserve(size)) {
      std::memcpy(room, data, size);
      return;
    }
    Flush();
    Send(data, size);
  }
  void Flush() {
    if (used_ > 0) Send(buffer_.get(), used_);
    used_ = 0;
  }
  [[nodiscard]] int code() const noexcept { return code_; }

 private:
  void Send(const void* data, std::size_t size) {
    if (const int error = sink_.Write(data, size); error != 0) code_ = PictureResultFromErrno(error);
  }

  PpmSink& sink_;
  std::unique_ptr<Byte[]> buffer_;
  std::size_t used_ = 0;
  int code_ = kPictureOk;
};

}  // namespace

int WriteImageAsPpm(const QImage& image, PpmSink& sink) {
  char header[64];
  const int headerSize = std::snprintf(header, sizeof header, "P6\n%ld %ld\n255\n",
                                       static_cast<long>(image.width()), static_cast<long>(image.height()));
  const int width = image.width();
  const std::size_t rowSize = static_cast<std::size_t>(width) * 3;
  BatchedOutput out(sink);
  std::unique_ptr<Byte[]> row;
  if (rowSize > kPpmWriteBatchBytes) row.reset(new (std::nothrow) Byte[rowSize]);
  if (!out.Allocate() || (rowSize > kPpmWriteBatchBytes && row == nullptr)) {
    // The header alone, as far as it goes, then the lack of memory.
    (void)sink.Write(header, static_cast<std::size_t>(headerSize));
    return kPictureNoMemory;
  }
  out.Put(header, static_cast<std::size_t>(headerSize));

  const bool palette = image.depth() <= 8 && IsPaletteFormat(image.format());
  const auto colors = palette ? ExpandedPalette(image) : std::array<Byte, 256 * 3>{};
  for (int y = 0; y < image.height(); ++y) {
    if (!palette && image.format() == QImage::Format_RGB888) {
      out.Put(image.constScanLine(y), rowSize);  // already the file's layout
      continue;
    }
    Byte* room = out.Reserve(rowSize);
    Byte* target = room != nullptr ? room : row.get();
    if (palette) {
      ExpandIndexedRow(image, y, colors, target);
    } else {
      ConvertDeepRow(image, y, target);
    }
    if (room == nullptr) out.Put(target, rowSize);
  }
  out.Flush();
  return out.code();
}

}  // namespace quillform
