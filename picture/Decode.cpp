// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/Decode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cstdlib>
#include <cstring>

#include "picture/DecodeLimit.h"
#include "picture/Decoders.h"
#include "picture/PictureResult.h"
#include "util/Bytes.h"

namespace quillform {
namespace {

using Byte = std::uint8_t;

}  // namespace

std::int64_t BytesPerLine(int width, QImage::Format format) {
  return (static_cast<std::int64_t>(width) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32 * 4;
}

// An image over zero-filled memory, so that whatever a decoder leaves
// unwritten is zero, never the heap's leftovers. calloc gives large blocks
// as fresh pages, without a pass over them.
QImage ZeroedImage(QSize size, QImage::Format format, int fill) {
  if (size.isEmpty() || format == QImage::Format_Invalid) return {};
  const std::int64_t bpl = BytesPerLine(size.width(), format);
  const std::int64_t bytes = bpl * size.height();
  if (bytes <= 0 || bytes > kMaxDecodeBytes) return {};
  void* memory = std::calloc(static_cast<std::size_t>(bytes), 1);
  if (memory == nullptr) return {};
  if (fill != 0) std::memset(memory, fill, static_cast<std::size_t>(bytes));
  QImage image(
      static_cast<uchar*>(memory), size.width(), size.height(), static_cast<qsizetype>(bpl), format,
      [](void* p) { std::free(p); }, memory);
  // QImage refuses some sizes the limit lets through (a BMP row of 67 million
  // pixels); its null image never calls the cleanup function.
  if (image.isNull()) std::free(memory);
  return image;
}

bool IsThirtyTwoBit(QImage::Format f) noexcept {
  return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// Qt's BMP decoder refuses more than 16384 x 16384 pixels, which netpbm and
// our own bitmap reader read. A stored picture beyond that is handed to it in
// bands of rows, each a BMP of its own (the file's header and colour table
// with the band's height), and the bands are put together here. Rows a cut
// file lacks stay zero, as Qt leaves them.
int DecodeBmpInBands(const SourceFile& file, const BmpLayout& bmp, const DecodeRequest& request,
                     QImage& out) {
  const int fd = file.fd;
  constexpr std::int64_t kBandBytes = 16 << 20;
  if (bmp.dataStart <= 0 || bmp.dataStart > (64 << 20) || bmp.rowsPresent <= 0) return kPictureBadData;
  QByteArray header(static_cast<qsizetype>(bmp.dataStart), '\0');
  if (ReadAt(fd, 0, header.data(), static_cast<std::size_t>(header.size())) !=
      static_cast<std::size_t>(header.size())) {
    return kPictureBadData;
  }
  const std::int64_t bandRows = std::clamp<std::int64_t>(
      std::min(kBandBytes / bmp.rowBytes, kQtBmpMaxPixels / bmp.width), 1, bmp.height);
  QImage whole;
  for (std::int64_t first = 0; first < bmp.rowsPresent; first += bandRows) {
    const std::int64_t rows = std::min(bandRows, bmp.rowsPresent - first);
    const std::int64_t pixelBytes = rows * bmp.rowBytes;
    QByteArray band = header;
    band.resize(static_cast<qsizetype>(bmp.dataStart) + static_cast<qsizetype>(pixelBytes));
    if (ReadAt(fd, bmp.dataStart + first * bmp.rowBytes, band.data() + bmp.dataStart,
               static_cast<std::size_t>(pixelBytes)) != static_cast<std::size_t>(pixelBytes)) {
      return kPictureBadData;
    }
    auto* b = reinterpret_cast<Byte*>(band.data());
    const auto put32 = [b](int at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<Byte>(v >> (8 * i));
    };
    put32(2, static_cast<std::uint32_t>(band.size()));
    if (bmp.headerSize == 12) {
      b[20] = static_cast<Byte>(rows);
      b[21] = static_cast<Byte>(rows >> 8);
    } else {
      put32(22, static_cast<std::uint32_t>(bmp.topDown ? -rows : rows));
      put32(34, static_cast<std::uint32_t>(pixelBytes));
    }
    QBuffer device(&band);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, "bmp");
    QImage part;
    if (!reader.read(&part) || part.width() != bmp.width || part.height() != rows) return kPictureBadData;
    if (whole.isNull()) {
      if (request.target &&
          (part.format() == QImage::Format_RGB32 || part.format() == QImage::Format_ARGB32)) {
        whole = request.target(QSize(bmp.width, bmp.height), part.format());
      }
      if (whole.isNull()) whole = ZeroedImage(QSize(bmp.width, bmp.height), part.format());
      if (whole.isNull()) return kPictureNoMemory;
      whole.setColorTable(part.colorTable());
    }
    if (part.format() != whole.format() || part.colorTable() != whole.colorTable()) return kPictureBadData;
    const auto lineBytes = static_cast<std::size_t>(std::min(part.bytesPerLine(), whole.bytesPerLine()));
    for (int j = 0; j < rows; ++j) {
      // The band's row j is the file's row first + j from the top of a
      // top-down file, first + rows - 1 - j from the bottom of the other.
      const std::int64_t y = bmp.topDown ? first + j : bmp.height - 1 - (first + rows - 1 - j);
      std::memcpy(whole.scanLine(static_cast<int>(y)), part.constScanLine(j), lineBytes);
    }
  }
  out = std::move(whole);
  return kPictureOk;
}

// A plain PBM ("P1") as netpbm reads it: the digits of the pixels need no
// blanks between them ("101" is three pixels), which Qt's decoder reads as
// one number. Comments may stand anywhere a blank may.
int DecodePlainPbm(const SourceFile& file, QSize size, QImage& out) {
  const int fd = file.fd;
  const std::int64_t fileSize = file.size;
  std::vector<Byte> buffer(std::size_t{1} << 16);
  std::int64_t at = 0;
  std::size_t have = 0;
  std::size_t pos = 0;
  const auto next = [&]() -> int {
    if (pos == have) {
      if (at >= fileSize) return -1;
      have = ReadAt(fd, at, buffer.data(), buffer.size());
      at += static_cast<std::int64_t>(have);
      pos = 0;
      if (have == 0) return -1;
    }
    return buffer[pos++];
  };
  const auto blankOrComment = [&](int c) {
    while (c == '#' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (c == '#') {
        while (c != '\n' && c != '\r' && c != -1) c = next();
      } else {
        c = next();
      }
    }
    return c;
  };
  if (next() != 'P' || next() != '1') return kPictureBadData;
  int c = next();
  for (int field = 0; field < 2; ++field) {  // width and height; Qt has read them for the size check
    c = blankOrComment(c);
    if (c < '0' || c > '9') return kPictureBadData;
    while (c >= '0' && c <= '9') c = next();
  }
  QImage image = ZeroedImage(size, QImage::Format_Mono);
  if (image.isNull()) return kPictureNoMemory;
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  for (int y = 0; y < size.height(); ++y) {
    uchar* line = image.scanLine(y);
    for (int x = 0; x < size.width(); ++x) {
      c = blankOrComment(c);
      if (c != '0' && c != '1') return kPictureBadData;  // cut short, or not a digit
      if (c == '1') line[x >> 3] = static_cast<uchar>(line[x >> 3] | (0x80U >> (x & 7)));
      c = next();
    }
  }
  out = std::move(image);
  return kPictureOk;
}

int DecodePngWithoutKey(QIODevice& device, QImage& image) {
  QImageReader reader(&device, "png");
  reader.setAutoTransform(true);
  QImage decoded;
  if (!reader.read(&decoded) || decoded.isNull()) return kPictureBadData;
  decoded.convertTo(QImage::Format_RGBA64);
  if (decoded.isNull() || decoded.format() != QImage::Format_RGBA64) return kPictureNoMemory;
  image = std::move(decoded);
  return kPictureOk;
}

}  // namespace quillform
