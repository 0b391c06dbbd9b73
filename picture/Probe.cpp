// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/Probe.h"

#include <unistd.h>

#include <QImageIOHandler>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "picture/DecodeLimit.h"
#include "picture/PictureResult.h"
#include "picture/ilbm/IlbmDecoder.h"
#include "util/Bytes.h"

namespace quillform {
namespace {

using Byte = std::uint8_t;

// The canvas Qt's GIF decoder allocates: the logical screen, unless it is
// absurdly larger than the first frame (then the frame's extent), as the
// decoder itself decides. QImageReader::size() reports the frame instead.
bool ProbeGifCanvas(const std::vector<Byte>& h, QSize& canvas) {
  if (h.size() < 13 || std::memcmp(h.data(), "GIF8", 4) != 0) return false;
  int width = static_cast<int>(Le16(&h[6]));
  int height = static_cast<int>(Le16(&h[8]));
  std::size_t p = 13;
  if ((h[10] & 0x80) != 0) p += std::size_t{3} << ((h[10] & 7) + 1);
  while (p < h.size()) {
    if (h[p] == 0x2c) {  // image descriptor
      if (p + 9 > h.size()) break;
      const int left = static_cast<int>(Le16(&h[p + 1]));
      const int top = static_cast<int>(Le16(&h[p + 3]));
      const int frameWidth = static_cast<int>(Le16(&h[p + 5]));
      const int frameHeight = static_cast<int>(Le16(&h[p + 7]));
      if (width / 10 > std::max(frameWidth, 16384)) width = 0;
      if (height / 10 > std::max(frameHeight, 16384)) height = 0;
      if (width <= 0) width = left + frameWidth;
      if (height <= 0) height = top + frameHeight;
      break;
    }
    if (h[p] != 0x21 || p + 2 > h.size()) break;  // anything but an extension: no frame follows
    p += 2;                                       // introducer and label, then sub-blocks
    while (p < h.size() && h[p] != 0) p += 1 + h[p];
    ++p;
  }
  canvas = QSize(width, height);
  return true;
}

// Where a JPEG's frame header (its SOFn marker) starts, walking the markers
// before the first scan; npos when there is none or the walk breaks off.
std::size_t JpegFrameAt(const std::vector<Byte>& h) {
  constexpr std::size_t kNone = std::string::npos;
  if (h.size() < 4 || h[0] != 0xff || h[1] != 0xd8) return kNone;
  std::size_t p = 2;
  while (p + 4 <= h.size()) {
    if (h[p] != 0xff) return kNone;
    const Byte marker = h[p + 1];
    if (marker == 0xff) {
      ++p;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      p += 2;
      continue;
    }
    if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) return p;
    if (marker == 0xda || marker == 0xd9) return kNone;
    p += 2 + Be16(&h[p + 2]);
  }
  return kNone;
}

// A JPEG that libjpeg here cannot decode because of its kind (12 or 16 bits
// a sample, lossless, hierarchical), not because it is damaged.
bool JpegIsUnsupportedKind(const std::vector<Byte>& h) {
  const std::size_t p = JpegFrameAt(h);
  if (p == std::string::npos || p + 5 > h.size()) return false;
  const Byte marker = h[p + 1];
  const int precision = h[p + 4];
  const bool lossless = marker == 0xc3 || marker == 0xc7 || marker == 0xcb || marker == 0xcf;
  const bool hierarchical = marker == 0xc5 || marker == 0xc6 || marker == 0xc7 || marker == 0xcd ||
                            marker == 0xce || marker == 0xcf;
  return precision != 8 || lossless || hierarchical;
}

// A PNG's size from its IHDR chunk, and the depth Qt decodes it at (one bit
// for bilevel, 8 for grey and palette, 64 for 16-bit, 32 for the rest).
QSize ProbePngHeader(const std::vector<Byte>& h, int& bits) {
  static constexpr Byte kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (h.size() < 29 || std::memcmp(h.data(), kSignature, 8) != 0 || std::memcmp(&h[12], "IHDR", 4) != 0)
    return {};
  const std::uint32_t width = Be32(&h[16]);
  const std::uint32_t height = Be32(&h[20]);
  if (width == 0 || height == 0 || width > 0x7fffffffU || height > 0x7fffffffU) return {};
  const int depth = h[24];
  const int colourType = h[25];
  bits = depth == 16 ? 64 : (colourType == 0 || colourType == 3) ? (depth == 1 ? 1 : 8) : 32;
  return QSize(static_cast<int>(width), static_cast<int>(height));
}

// Every picture an icon file holds fits the decode limit at 32 bits a pixel,
// at the size its own data says: the directory's sizes (which Qt reports)
// are only what the icon claims, and the decoder allocates what the embedded
// PNG or BMP header asks for.
bool ProbeIcoFits(int fd, const std::vector<Byte>& h) {
  if (h.size() < 6 || Le16(&h[0]) != 0 || (Le16(&h[2]) != 1 && Le16(&h[2]) != 2)) return true;
  const unsigned count = Le16(&h[4]);
  for (unsigned i = 0; i < count; ++i) {
    Byte entry[16];
    if (ReadAt(fd, 6 + 16 * static_cast<std::int64_t>(i), entry, sizeof entry) < sizeof entry) break;
    Byte data[26];
    if (ReadAt(fd, Le32(entry + 12), data, sizeof data) < sizeof data) continue;
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (std::memcmp(data, "\x89PNG", 4) == 0) {
      width = Be32(data + 16);
      height = Be32(data + 20);
    } else {
      // A BMP info header; its height counts the AND mask too.
      width = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(data + 4))));
      height = std::abs(static_cast<std::int64_t>(static_cast<std::int32_t>(Le32(data + 8)))) / 2;
    }
    if (!FitsDecodeLimit(width, height, 32)) return false;
  }
  return true;
}

// The memory libjpeg holds for a progressive JPEG besides the picture: every
// coefficient of the whole frame (64 of 2 bytes a block, each component's
// blocks rounded up to its sampling factors), kept until the last scan.
// 0 for a sequential JPEG, which decodes a row of blocks at a time.
std::int64_t JpegCoefficientBytes(const std::vector<Byte>& h) {
  const std::size_t p = JpegFrameAt(h);
  if (p == std::string::npos) return 0;
  const Byte marker = h[p + 1];
  if (marker != 0xc2 && marker != 0xca) return 0;  // progressive, Huffman or arithmetic
  if (p + 10 > h.size()) return 0;
  const std::int64_t height = Be16(&h[p + 5]);
  const std::int64_t width = Be16(&h[p + 7]);
  const int components = h[p + 9];
  if (p + 10 + 3 * static_cast<std::size_t>(components) > h.size() || components == 0) return 0;
  int hMax = 1;
  int vMax = 1;
  for (int c = 0; c < components; ++c) {
    hMax = std::max(hMax, h[p + 11 + std::size_t{3} * static_cast<unsigned>(c)] >> 4);
    vMax = std::max(vMax, h[p + 11 + std::size_t{3} * static_cast<unsigned>(c)] & 15);
  }
  std::int64_t bytes = 0;
  for (int c = 0; c < components; ++c) {
    const int hs = std::max(1, h[p + 11 + std::size_t{3} * static_cast<unsigned>(c)] >> 4);
    const int vs = std::max(1, h[p + 11 + std::size_t{3} * static_cast<unsigned>(c)] & 15);
    const std::int64_t across = (width * hs + std::int64_t{8} * hMax - 1) / (std::int64_t{8} * hMax);
    const std::int64_t down = (height * vs + std::int64_t{8} * vMax - 1) / (std::int64_t{8} * vMax);
    bytes += (across + hs - 1) / hs * hs * ((down + vs - 1) / vs * vs) * 128;
  }
  return bytes;
}

BmpLayout ProbeBmp(const std::vector<Byte>& h, std::int64_t fileSize) {
  BmpLayout bmp;
  if (h.size() < 26 || h[0] != 'B' || h[1] != 'M') return bmp;
  const std::uint32_t offset = Le32(&h[10]);
  const std::uint32_t headerSize = Le32(&h[14]);
  std::uint32_t colours = 0;
  if (headerSize == 12) {
    bmp.width = static_cast<int>(Le16(&h[18]));
    bmp.height = static_cast<int>(Le16(&h[20]));
    bmp.bits = static_cast<int>(Le16(&h[24]));
  } else {
    if (h.size() < 54 || headerSize < 40) return bmp;
    bmp.width = static_cast<std::int32_t>(Le32(&h[18]));
    const auto height = static_cast<std::int32_t>(Le32(&h[22]));
    bmp.topDown = height < 0;
    bmp.height = height < 0 ? (height == INT32_MIN ? 0 : -height) : height;
    bmp.bits = static_cast<int>(Le16(&h[28]));
    bmp.compression = Le32(&h[30]);
    colours = Le32(&h[46]);
  }
  if (bmp.width <= 0 || bmp.height <= 0 || bmp.bits <= 0 || bmp.bits > 32) return bmp;
  if (colours == 0 && bmp.bits <= 8) colours = 1U << bmp.bits;
  const std::int64_t tableEnd =
      14 + static_cast<std::int64_t>(headerSize) +
      static_cast<std::int64_t>(std::min<std::uint32_t>(colours, 256)) * (headerSize == 12 ? 3 : 4);
  const std::int64_t dataStart = std::max<std::int64_t>(offset, tableEnd);
  const std::int64_t rowBytes = (static_cast<std::int64_t>(bmp.width) * bmp.bits + 31) / 32 * 4;
  bmp.rowsPresent = std::clamp<std::int64_t>((fileSize - dataStart) / rowBytes, 0, bmp.height);
  bmp.dataStart = dataStart;
  bmp.rowBytes = rowBytes;
  bmp.headerSize = headerSize;
  bmp.valid = true;
  return bmp;
}

}  // namespace

std::size_t ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, static_cast<Byte*>(buffer) + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

PngKey ProbePngKey(const SourceFile& file) {
  const std::vector<Byte>& h = file.head;
  const int fd = file.fd;
  PngKey key;
  static constexpr Byte kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (h.size() < 33 || std::memcmp(h.data(), kSignature, 8) != 0 || std::memcmp(&h[12], "IHDR", 4) != 0)
    return key;
  const int depth = h[24];
  const int colourType = h[25];
  if (depth != 16 || (colourType != 0 && colourType != 2)) return key;
  std::int64_t offset = 8;
  for (int chunks = 0; chunks < 10000; ++chunks) {
    Byte head[14];
    const std::size_t got = ReadAt(fd, offset, head, sizeof head);
    if (got < 8) break;
    const std::uint32_t length = Be32(head);
    if (std::memcmp(head + 4, "IDAT", 4) == 0 || std::memcmp(head + 4, "IEND", 4) == 0) break;
    if (std::memcmp(head + 4, "tRNS", 4) == 0) {
      if (colourType == 0 && length >= 2 && got >= 10) {
        key.present = key.grey = true;
        key.rgb = {Be16(head + 8), Be16(head + 8), Be16(head + 8)};
      } else if (colourType == 2 && length >= 6 && got >= 14) {
        key.present = true;
        key.rgb = {Be16(head + 8), Be16(head + 10), Be16(head + 12)};
      }
      break;
    }
    offset += 12 + static_cast<std::int64_t>(length);
  }
  return key;
}

std::vector<ByteRange> PngKeptRanges(const SourceFile& file, bool dropTrns) {
  const int fd = file.fd;
  const std::int64_t fileSize = file.size;
  std::vector<ByteRange> kept;
  bool dropped = false;
  std::int64_t offset = 8;
  std::int64_t keptFrom = 0;
  while (offset + 12 <= fileSize) {
    Byte head[8];
    if (ReadAt(fd, offset, head, sizeof head) < sizeof head) break;
    const std::int64_t whole = 12 + static_cast<std::int64_t>(Be32(head));
    if (whole > fileSize - offset) break;  // cut short: the decoder says so
    const bool drop = std::memcmp(head + 4, "zTXt", 4) == 0 || std::memcmp(head + 4, "iTXt", 4) == 0 ||
                      (dropTrns && std::memcmp(head + 4, "tRNS", 4) == 0);
    if (drop) {
      if (offset > keptFrom) kept.push_back({keptFrom, offset - keptFrom});
      keptFrom = offset + whole;
      dropped = true;
    }
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    offset += whole;
  }
  if (!dropped) return {};
  if (fileSize > keptFrom) kept.push_back({keptFrom, fileSize - keptFrom});
  return kept;
}

int ProbeSize(const SourceFile& file, QImageReader& reader, const QByteArray& format, Probe& probe) {
  const std::vector<Byte>& head = file.head;
  QSize size = reader.size();
  QImage::Format pixelFormat = size.isValid() ? reader.imageFormat() : QImage::Format_Invalid;
  int pngHeaderBits = 32;
  bool pngBitsFromHeader = false;
  if (format == "bmp") {
    probe.bmp = ProbeBmp(head, file.size);
    // Qt reports a top-down BMP with a negative height.
    if (probe.bmp.valid && size.width() == probe.bmp.width && size.height() == -probe.bmp.height) {
      size = QSize(probe.bmp.width, probe.bmp.height);
      pixelFormat = reader.imageFormat();
    }
  } else if (format == "png" && !size.isValid()) {
    // libpng wants more than the header before Qt reports a size; a file
    // whose header asks for too much is refused by its header alone.
    const QSize header = ProbePngHeader(head, pngHeaderBits);
    if (header.isValid()) {
      size = header;
      pngBitsFromHeader = true;
    }
  } else if (format == "gif") {
    // The decoder makes a canvas of 32-bit pixels, whatever the frame.
    QSize canvas;
    if (ProbeGifCanvas(head, canvas)) size = canvas;
    pixelFormat = QImage::Format_ARGB32;
    if (size.isValid() && static_cast<std::int64_t>(size.width()) * size.height() >= 16384LL * 16384LL) {
      return kPictureTooLarge;  // the GIF decoder's own refusal, said for what it is
    }
  } else if (format == "ico" || format == "cur") {
    if (!ProbeIcoFits(file.fd, head)) return kPictureTooLarge;
  } else if (format == "jpeg") {
    // A progressive JPEG holds all its coefficients while the picture is
    // being made.
    probe.heldBytes = JpegCoefficientBytes(head);
  }
  probe.size = size;
  probe.format = pixelFormat;
  // The depth the decoder announces, 32 bits where it announces none.
  probe.bits = pixelFormat != QImage::Format_Invalid ? QImage::toPixelFormat(pixelFormat).bitsPerPixel()
               : pngBitsFromHeader                   ? pngHeaderBits
                                                     : 32;
  return kPictureOk;
}

// A colour index that no pixel of an RLE body can be given: every index
// Qt writes comes from one of the body's bytes (an 8-bit run's value or
// literal) or nibbles (4-bit), or is 0. -1 when all 256 may occur.
int BmpUnusedIndex(const SourceFile& file, const BmpLayout& bmp) {
  const int fd = file.fd;
  const std::int64_t fileSize = file.size;
  const std::int64_t from = bmp.dataStart;
  const bool fourBit = bmp.compression == 2;
  if (fourBit) return 255;  // 16 colours at most
  std::array<bool, 256> seen{};
  seen[0] = true;
  std::vector<Byte> buffer(std::size_t{1} << 16);
  for (std::int64_t at = from; at < fileSize;) {
    const std::size_t got = ReadAt(fd, at, buffer.data(), buffer.size());
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) seen[buffer[i]] = true;
    at += static_cast<std::int64_t>(got);
  }
  for (int i = 255; i > 0; --i) {
    if (!seen[static_cast<std::size_t>(i)]) return i;
  }
  return -1;
}

bool IsIlbmFormat(const QByteArray& format) {
  return format == "iff" || format == "ilbm" || format == "lbm" || format == "acbm";
}

bool IsUnsupportedKind(const SourceFile& file, const QByteArray& format) {
  if (format == "jpeg") return JpegIsUnsupportedKind(file.head);
  if (!IsIlbmFormat(format)) return false;
  ilbm::IlbmInfo info;
  std::string error;
  const QByteArray start = QByteArray::fromRawData(reinterpret_cast<const char*>(file.head.data()),
                                                   static_cast<qsizetype>(file.head.size()));
  return !ilbm::ReadIlbmInfo(QByteArrayView(start), info, error) && info.unsupported;
}

}  // namespace quillform
