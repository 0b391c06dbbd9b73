#include "picture/Decoders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QList>
#include <QRgba64>
#include <QtPlugin>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/Bitmap.h"
#include "picture/DecodeLimit.h"
#include "picture/PictureResult.h"
#include "picture/ilbm/IlbmDecoder.h"

// Kept in the file every decoding path calls, so that the linker keeps the
// static plugin in every program that decodes.
Q_IMPORT_PLUGIN(IlbmPlugin)

namespace quillform {
namespace {

using Byte = std::uint8_t;

// How much of the file's start the format probes look at.
constexpr std::size_t kProbeBytes = 256 * 1024;

inline unsigned Le16(const Byte* p) noexcept { return p[0] | (p[1] << 8); }
inline std::uint32_t Le32(const Byte* p) noexcept {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline unsigned Be16(const Byte* p) noexcept { return (p[0] << 8) | p[1]; }
inline std::uint32_t Be32(const Byte* p) noexcept {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// Reads up to size bytes at offset; returns how many were read.
std::size_t ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, static_cast<Byte*>(buffer) + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// A file seen through some of its byte ranges only, read on demand: a PNG
// without the chunks its decoder should not see, at no cost in memory.
// Opened unbuffered, so that pos() is where readData reads.
class SplicedFile final : public QIODevice {
 public:
  struct Range {
    std::int64_t offset;
    std::int64_t size;
  };
  SplicedFile(int fd, std::vector<Range> ranges) : fd_(fd), ranges_(std::move(ranges)) {
    for (const Range& r : ranges_) total_ += r.size;
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return total_; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    qint64 done = 0;
    std::int64_t at = pos();
    std::int64_t start = 0;  // where the current range begins in the spliced file
    for (const Range& r : ranges_) {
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
  std::vector<Range> ranges_;
  std::int64_t total_ = 0;
};

// ---- What the file's own header says, where Qt's answer is not enough ----

// The canvas Qt's GIF decoder allocates: the logical screen, unless it is
// absurdly larger than the first frame (then the frame's extent), as the
// decoder itself decides. QImageReader::size() reports the frame instead.
bool GifCanvas(const std::vector<Byte>& h, QSize& canvas) {
  if (h.size() < 13 || std::memcmp(h.data(), "GIF8", 4) != 0) return false;
  int width = static_cast<int>(Le16(&h[6]));
  int height = static_cast<int>(Le16(&h[8]));
  std::size_t p = 13;
  if ((h[10] & 0x80) != 0) p += 3 * (2U << (h[10] & 7));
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
    p += 2;                                        // introducer and label, then sub-blocks
    while (p < h.size() && h[p] != 0) p += 1 + h[p];
    ++p;
  }
  canvas = QSize(width, height);
  return true;
}

// A JPEG that libjpeg here cannot decode because of its kind (12 or 16 bits
// a sample, lossless, hierarchical), not because it is damaged.
bool JpegIsUnsupportedKind(const std::vector<Byte>& h) {
  if (h.size() < 4 || h[0] != 0xff || h[1] != 0xd8) return false;
  std::size_t p = 2;
  while (p + 4 <= h.size()) {
    if (h[p] != 0xff) return false;
    const Byte marker = h[p + 1];
    if (marker == 0xff) {
      ++p;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      p += 2;
      continue;
    }
    const std::size_t length = Be16(&h[p + 2]);
    const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (sof) {
      if (p + 5 > h.size()) return false;
      const int precision = h[p + 4];
      const bool lossless = marker == 0xc3 || marker == 0xc7 || marker == 0xcb || marker == 0xcf;
      const bool hierarchical = marker == 0xc5 || marker == 0xc6 || marker == 0xc7 || marker == 0xcd ||
                                marker == 0xce || marker == 0xcf;
      return precision != 8 || lossless || hierarchical;
    }
    if (marker == 0xda || marker == 0xd9) return false;
    p += 2 + length;
  }
  return false;
}

// A 16-bit grey or RGB PNG with a transparent colour (tRNS), which Qt 6.4
// decodes wrongly; the key is that colour, 16 bits a sample.
struct PngKey {
  bool present = false;
  bool grey = false;
  std::array<unsigned, 3> rgb{};
};

PngKey SixteenBitPngKey(int fd, const std::vector<Byte>& h) {
  PngKey key;
  static constexpr Byte kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (h.size() < 33 || std::memcmp(h.data(), kSignature, 8) != 0 || std::memcmp(&h[12], "IHDR", 4) != 0) return key;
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

// The byte ranges of a PNG to decode from, when some of its chunks must be
// left out: compressed text (zTXt, iTXt), which libpng inflates up to 8 MB a
// chunk and Qt copies again, a hundred times over from a small file, for
// nothing a picture shows; and tRNS when dropTrns. Empty when the file is
// read as it is.
std::vector<SplicedFile::Range> PngKeptRanges(int fd, std::int64_t fileSize, bool dropTrns) {
  std::vector<SplicedFile::Range> kept;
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

// A PNG's size from its IHDR chunk, and the depth Qt decodes it at (one bit
// for bilevel, 8 for grey and palette, 64 for 16-bit, 32 for the rest).
QSize PngHeaderSize(const std::vector<Byte>& h, int& bits) {
  static constexpr Byte kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (h.size() < 29 || std::memcmp(h.data(), kSignature, 8) != 0 || std::memcmp(&h[12], "IHDR", 4) != 0) return {};
  const std::uint32_t width = Be32(&h[16]);
  const std::uint32_t height = Be32(&h[20]);
  if (width == 0 || height == 0 || width > 0x7fffffffU || height > 0x7fffffffU) return {};
  const int depth = h[24];
  const int colourType = h[25];
  bits = depth == 16 ? 64 : (colourType == 0 || colourType == 3) ? (depth == 1 ? 1 : 8) : 32;
  return QSize(static_cast<int>(width), static_cast<int>(height));
}

// What a BMP's header says about pixels Qt's decoder may leave unwritten.
struct BmpLayout {
  bool valid = false;
  int width = 0;
  int height = 0;       // positive; topDown says which way the rows run
  bool topDown = false;
  int bits = 0;
  std::uint32_t compression = 0;
  // Rows the file holds completely, for a stored (uncompressed) picture.
  std::int64_t rowsPresent = 0;
  std::int64_t dataStart = 0;  // where the pixels begin (after the colour table)
  std::int64_t rowBytes = 0;
  std::uint32_t headerSize = 0;
};

BmpLayout ReadBmpLayout(const std::vector<Byte>& h, std::int64_t fileSize) {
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
  const std::int64_t tableEnd = 14 + static_cast<std::int64_t>(headerSize) +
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

// Every picture an icon file holds fits the decode limit at 32 bits a pixel,
// at the size its own data says: the directory's sizes (which Qt reports)
// are only what the icon claims, and the decoder allocates what the embedded
// PNG or BMP header asks for.
bool IcoEntriesFit(int fd, const std::vector<Byte>& h) {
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
  if (h.size() < 4 || h[0] != 0xff || h[1] != 0xd8) return 0;
  std::size_t p = 2;
  while (p + 4 <= h.size()) {
    if (h[p] != 0xff) return 0;
    const Byte marker = h[p + 1];
    if (marker == 0xff) {
      ++p;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      p += 2;
      continue;
    }
    if (marker == 0xda || marker == 0xd9) return 0;
    const bool sof = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (sof) {
      if (marker != 0xc2 && marker != 0xca) return 0;  // progressive, Huffman or arithmetic
      if (p + 10 > h.size()) return 0;
      const std::int64_t height = Be16(&h[p + 5]);
      const std::int64_t width = Be16(&h[p + 7]);
      const int components = h[p + 9];
      if (p + 10 + 3 * static_cast<std::size_t>(components) > h.size() || components == 0) return 0;
      int hMax = 1;
      int vMax = 1;
      for (int c = 0; c < components; ++c) {
        hMax = std::max(hMax, h[p + 11 + 3 * c] >> 4);
        vMax = std::max(vMax, h[p + 11 + 3 * c] & 15);
      }
      std::int64_t bytes = 0;
      for (int c = 0; c < components; ++c) {
        const int hs = std::max(1, h[p + 11 + 3 * c] >> 4);
        const int vs = std::max(1, h[p + 11 + 3 * c] & 15);
        const std::int64_t across = (width * hs + 8 * hMax - 1) / (8 * hMax);
        const std::int64_t down = (height * vs + 8 * vMax - 1) / (8 * vMax);
        bytes += (across + hs - 1) / hs * hs * ((down + vs - 1) / vs * vs) * 128;
      }
      return bytes;
    }
    p += 2 + Be16(&h[p + 2]);
  }
  return 0;
}

// A colour index that no pixel of an RLE body can be given: every index
// Qt writes comes from one of the body's bytes (an 8-bit run's value or
// literal) or nibbles (4-bit), or is 0. -1 when all 256 may occur.
int RleUnusedIndex(int fd, std::int64_t from, std::int64_t fileSize, bool fourBit) {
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

// ---- Pictures over memory the project controls ----

std::int64_t BytesPerLine(int width, QImage::Format format) {
  return (static_cast<std::int64_t>(width) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32 * 4;
}

// An image over zero-filled memory, so that whatever a decoder leaves
// unwritten is zero, never the heap's leftovers. calloc gives large blocks
// as fresh pages, without a pass over them.
QImage ZeroedImage(QSize size, QImage::Format format, int fill = 0) {
  if (size.isEmpty() || format == QImage::Format_Invalid) return {};
  const std::int64_t bpl = BytesPerLine(size.width(), format);
  const std::int64_t bytes = bpl * size.height();
  if (bytes <= 0 || bytes > kMaxDecodeBytes) return {};
  void* memory = std::calloc(static_cast<std::size_t>(bytes), 1);
  if (memory == nullptr) return {};
  if (fill != 0) std::memset(memory, fill, static_cast<std::size_t>(bytes));
  QImage image(static_cast<uchar*>(memory), size.width(), size.height(), static_cast<qsizetype>(bpl), format,
               [](void* p) { std::free(p); }, memory);
  // QImage refuses some sizes the limit lets through (a BMP row of 67 million
  // pixels); its null image never calls the cleanup function.
  if (image.isNull()) std::free(memory);
  return image;
}

bool IsThirtyTwoBit(QImage::Format f) {
  return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// An RGB32 picture whose every pixel is opaque, as Qt's decoders write them;
// alpha 0 is a pixel no decoder wrote (zero-filled memory).
bool AllOpaque(const QImage& image) {
  const int width = image.width();
  for (int y = 0; y < image.height(); ++y) {
    const auto* px = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
    std::uint32_t all = 0xffffffffU;
    for (int x = 0; x < width; ++x) all &= px[x];
    if ((all >> 24) != 0xff) return false;
  }
  return true;
}

// Makes the pixels gap(x, y) marks transparent in an indexed picture: they
// get a colour-table entry 0x00000000 that no delivered pixel uses (a
// one-bit picture becomes 8-bit first; with all 256 entries in use, the
// picture becomes ARGB32). False when the picture that needs cannot be had.
template <typename Gap>
bool MakeGapsTransparent(QImage& image, Gap gap) {
  if (image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB) {
    if (!FitsDecodeLimit(image.width(), image.height(), 8)) return false;
    QImage wide = image.convertToFormat(QImage::Format_Indexed8);
    if (wide.isNull()) return false;
    image = std::move(wide);
  }
  const int width = image.width();
  const int height = image.height();
  if (image.format() == QImage::Format_Indexed8) {
    std::array<bool, 256> used{};
    for (int y = 0; y < height; ++y) {
      const uchar* line = image.constScanLine(y);
      for (int x = 0; x < width; ++x) {
        if (!gap(x, y)) used[line[x]] = true;
      }
    }
    QList<QRgb> table = image.colorTable();
    int free = -1;
    for (int i = static_cast<int>(table.size()); i < 256 && free < 0; ++i) {
      if (!used[static_cast<std::size_t>(i)]) free = i;
    }
    for (int i = 0; i < static_cast<int>(table.size()) && free < 0; ++i) {
      if (!used[static_cast<std::size_t>(i)]) free = i;
    }
    if (free >= 0) {
      // Entries added on the way stay what an index beyond the table is:
      // opaque black.
      while (table.size() <= free) table.append(qRgb(0, 0, 0));
      table[free] = 0;
      image.setColorTable(table);
      for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
          if (gap(x, y)) line[x] = static_cast<uchar>(free);
        }
      }
      return true;
    }
  }
  if (!FitsDecodeLimit(width, height, 32)) return false;
  QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  if (argb.isNull()) return false;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < width; ++x) {
      if (gap(x, y)) line[x] = 0;
    }
  }
  image = std::move(argb);
  return true;
}

// Indices of one pixel of an indexed picture, whatever its depth.
inline unsigned IndexAt(const QImage& image, const uchar* line, int x) {
  switch (image.format()) {
    case QImage::Format_Mono: return (line[x >> 3] >> (7 - (x & 7))) & 1U;
    case QImage::Format_MonoLSB: return (line[x >> 3] >> (x & 7)) & 1U;
    default: return line[x];
  }
}

// Qt's BMP decoder refuses more than 16384 x 16384 pixels, which netpbm and
// our own bitmap reader read. A stored picture beyond that is handed to it in
// bands of rows, each a BMP of its own (the file's header and colour table
// with the band's height), and the bands are put together here. Rows a cut
// file lacks stay zero, as Qt leaves them.
constexpr std::int64_t kQtBmpMaxPixels = 16384LL * 16384LL;

int ReadBmpInBands(int fd, const BmpLayout& bmp, const DecodeRequest& request, QImage& out) {
  constexpr std::int64_t kBandBytes = 16 << 20;
  if (bmp.dataStart <= 0 || bmp.dataStart > (64 << 20) || bmp.rowsPresent <= 0) return kPictureBadData;
  QByteArray header(static_cast<qsizetype>(bmp.dataStart), '\0');
  if (ReadAt(fd, 0, header.data(), static_cast<std::size_t>(header.size())) != static_cast<std::size_t>(header.size())) {
    return kPictureBadData;
  }
  const std::int64_t bandRows =
      std::clamp<std::int64_t>(std::min(kBandBytes / bmp.rowBytes, kQtBmpMaxPixels / bmp.width), 1, bmp.height);
  QImage whole;
  for (std::int64_t first = 0; first < bmp.rowsPresent; first += bandRows) {
    const std::int64_t rows = std::min(bandRows, bmp.rowsPresent - first);
    const std::int64_t pixelBytes = rows * bmp.rowBytes;
    QByteArray band = header;
    band.resize(static_cast<qsizetype>(bmp.dataStart + pixelBytes));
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
      if (request.target && (part.format() == QImage::Format_RGB32 || part.format() == QImage::Format_ARGB32)) {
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
int ReadPlainPbm(int fd, std::int64_t fileSize, QSize size, QImage& out) {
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

// Qt 6.4 decodes 16-bit PNGs with a transparent colour wrongly (and from
// memory it did not write). The file is decoded without its tRNS chunk
// (device leaves it out), and the transparent colour applied here, compared
// at the full 16 bits.
int ReadKeyedPng(QIODevice& device, const PngKey& key, QImage& image) {
  QImageReader reader(&device, "png");
  reader.setAutoTransform(true);
  QImage decoded;
  if (!reader.read(&decoded) || decoded.isNull()) return kPictureBadData;
  decoded.convertTo(QImage::Format_RGBA64);
  if (decoded.isNull() || decoded.format() != QImage::Format_RGBA64) return kPictureNoMemory;
  for (int y = 0; y < decoded.height(); ++y) {
    auto* px = reinterpret_cast<QRgba64*>(decoded.scanLine(y));
    for (int x = 0; x < decoded.width(); ++x) {
      if (px[x].red() == key.rgb[0] && px[x].green() == key.rgb[1] && px[x].blue() == key.rgb[2]) {
        px[x].setAlpha(0);
      }
    }
  }
  image = std::move(decoded);
  return kPictureOk;
}

int SourceOpenResult(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return kPictureWriteProtected;
    case ENAMETOOLONG: return kPictureBadName;
    case ENOMEM: return kPictureNoMemory;
    default: return kPictureNotFound;
  }
}

bool IsIlbmFormat(const QByteArray& format) {
  return format == "iff" || format == "ilbm" || format == "lbm" || format == "acbm";
}

}  // namespace

void PrepareDecoders() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Qt 6.4 counts every picture at 32 bits a pixel against this limit,
    // before its decoder has said what depth it gives. ReadPicture checks
    // each picture at its real depth; this only has to admit everything
    // that check admits: a one-bit picture of the decode limit, counted at
    // 32 bits a pixel.
    QImageReader::setAllocationLimit(static_cast<int>(kMaxDecodeMegabytes * 32));
  });
}

int ReadPicture(const char* path, QImage& image, int minimumBitsPerPixel) {
  DecodeRequest request;
  request.minimumBitsPerPixel = minimumBitsPerPixel;
  return ReadPicture(path, image, request, nullptr);
}

int ReadPicture(const char* path, QImage& image, const DecodeRequest& request, DecodeInfo* info) {
  PrepareDecoders();
  if (path == nullptr || path[0] == '\0') return kPictureNotFound;

  // The name is opened as it stands, byte for byte; O_NONBLOCK so that a
  // FIFO is refused instead of waiting for a writer.
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return SourceOpenResult(errno);
  QFile file;
  // The name, as well as Qt can spell it, gives the decoders its suffix.
  file.setFileName(QFile::decodeName(path));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return kPictureNotAFile;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return kPictureNotFound;
  }

  std::vector<Byte> head(std::min<std::size_t>(kProbeBytes, static_cast<std::size_t>(st.st_size)));
  head.resize(ReadAt(fd, 0, head.data(), head.size()));

  std::optional<SplicedFile> spliced;  // outlives the reader that reads it
  QImageReader reader(&file);
  reader.setAutoTransform(true);
  const QByteArray format = reader.format();
  if (format.isEmpty()) {
    return reader.error() == QImageReader::DeviceError ? kPictureNotFound : kPictureWrongType;
  }
  PngKey key;
  if (format == "png") {
    key = SixteenBitPngKey(fd, head);
    // Compressed text is left out before the decoder sees the file.
    std::vector<SplicedFile::Range> kept = PngKeptRanges(fd, st.st_size, false);
    if (!kept.empty() && !key.present) {
      spliced.emplace(fd, std::move(kept));
      if (!spliced->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return kPictureNotFound;
      reader.setDevice(&*spliced);
      reader.setFormat("png");
      reader.setAutoTransform(true);
    }
  }

  QSize size = reader.size();
  QImage::Format pixelFormat = size.isValid() ? reader.imageFormat() : QImage::Format_Invalid;
  int announcedPngBits = 32;
  bool pngBitsFromHeader = false;
  BmpLayout bmp;
  if (format == "bmp") {
    bmp = ReadBmpLayout(head, st.st_size);
    // Qt reports a top-down BMP with a negative height.
    if (bmp.valid && size.width() == bmp.width && size.height() == -bmp.height) {
      size = QSize(bmp.width, bmp.height);
      pixelFormat = reader.imageFormat();
    }
  } else if (format == "png" && !size.isValid()) {
    // libpng wants more than the header before Qt reports a size; a file
    // whose header asks for too much is refused by its header alone.
    const QSize header = PngHeaderSize(head, announcedPngBits);
    if (header.isValid()) {
      size = header;
      pngBitsFromHeader = true;
    }
  } else if (format == "gif") {
    // The decoder makes a canvas of 32-bit pixels, whatever the frame.
    QSize canvas;
    if (GifCanvas(head, canvas)) size = canvas;
    pixelFormat = QImage::Format_ARGB32;
    if (size.isValid() && static_cast<std::int64_t>(size.width()) * size.height() >= 16384LL * 16384LL) {
      return kPictureTooLarge;  // the GIF decoder's own refusal, said for what it is
    }
  } else if (format == "ico" || format == "cur") {
    if (!IcoEntriesFit(fd, head)) return kPictureTooLarge;
  }

  // The size check, at the depth the decoder announces (32 bits where it
  // announces none) and at the caller's.
  const int announcedBits = pixelFormat != QImage::Format_Invalid ? QImage::toPixelFormat(pixelFormat).bitsPerPixel()
                            : pngBitsFromHeader                   ? announcedPngBits
                                                                  : 32;
  const auto fits = [&](QSize s, int bits) {
    return FitsDecodeLimit(s.width(), s.height(), std::max(bits, request.minimumBitsPerPixel));
  };
  if (size.isValid() && !fits(size, announcedBits)) return kPictureTooLarge;
  if (format == "jpeg" && size.isValid()) {
    // A progressive JPEG holds all its coefficients while the picture is
    // being made: both must fit.
    const std::int64_t coefficients = JpegCoefficientBytes(head);
    if (coefficients > kMaxDecodeBytes - DecodedBytes(size.width(), size.height(),
                                                      std::max(announcedBits, request.minimumBitsPerPixel))) {
      return kPictureTooLarge;
    }
  }

  const QImageIOHandler::Transformations turn = reader.transformation();
  const bool swapsSides = (turn & QImageIOHandler::TransformationRotate90) != 0;
  if (info != nullptr) {
    info->sourceSize = size.isValid() && swapsSides ? size.transposed() : size;
    info->reduced = false;
  }
  // A picture that becomes a two-level bitmap is refused here when the
  // bitmap could not hold it, not after gigabytes of "t:temp".
  const auto bitmapHolds = [&](QSize s) {
    std::size_t bytes = 0;
    return !request.twoLevelBitmap || MapBytes(s.width(), s.height(), bytes);
  };
  if (size.isValid() && !bitmapHolds(swapsSides ? size.transposed() : size)) return kPictureTooLarge;

  bool reduced = false;
  const bool canReduce = format == "jpeg" && reader.supportsOption(QImageIOHandler::ScaledSize);
  if (info != nullptr) info->canReduce = canReduce;
  if (request.maxSide > 0 && size.isValid() && std::max(size.width(), size.height()) > request.maxSide &&
      canReduce) {
    // libjpeg decodes at 1/2, 1/4 or 1/8 of the size by itself. Qt's other
    // decoders that take a scaled size decode the whole picture and scale
    // it at 32 bits a pixel, far more memory than the picture at its own
    // depth: the caller reduces those.
    const double scale = static_cast<double>(request.maxSide) / std::max(size.width(), size.height());
    const QSize smaller(std::max(1, static_cast<int>(size.width() * scale + 0.5)),
                        std::max(1, static_cast<int>(size.height() * scale + 0.5)));
    reader.setScaledSize(smaller);
    reduced = true;
  }

  if (format == "png") {
    if (key.present) {
      std::vector<SplicedFile::Range> kept = PngKeptRanges(fd, st.st_size, true);
      if (kept.empty()) kept.push_back({0, st.st_size});  // cut before its tRNS ends: the decoder says so
      SplicedFile withoutKey(fd, std::move(kept));
      if (!withoutKey.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return kPictureNotFound;
      QImage keyed;
      const int code = ReadKeyedPng(withoutKey, key, keyed);
      if (code != kPictureOk) return code;
      image = std::move(keyed);
      return kPictureOk;
    }
  }

  // Decode into zero-filled memory of the announced size and format (the
  // caller's, for 32-bit pictures it asked for), which Qt's decoders write
  // into when size and format match.
  // An RLE BMP is decoded over an index none of its pixels can have, so
  // that one decoding shows which pixels it never wrote.
  const bool plainPbm = format == "pbm" && size.isValid() && head.size() >= 2 && head[0] == 'P' && head[1] == '1';
  const bool banded = format == "bmp" && bmp.valid && (bmp.compression == 0 || bmp.compression == 3) &&
                      static_cast<std::int64_t>(bmp.width) * bmp.height > kQtBmpMaxPixels;
  const bool rle = format == "bmp" && bmp.valid && (bmp.compression == 1 || bmp.compression == 2);
  const int rleFill = rle && pixelFormat == QImage::Format_Indexed8
                          ? RleUnusedIndex(fd, bmp.dataStart, st.st_size, bmp.compression == 2)
                          : -1;
  QImage decoded;
  // The GIF and ILBM decoders always make pictures of their own.
  if (!reduced && !banded && !plainPbm && size.isValid() && pixelFormat != QImage::Format_Invalid &&
      format != "gif" && !IsIlbmFormat(format)) {
    if (request.target && IsThirtyTwoBit(pixelFormat) && pixelFormat != QImage::Format_ARGB32_Premultiplied) {
      decoded = request.target(size, pixelFormat);
    }
    if (decoded.isNull()) decoded = ZeroedImage(size, pixelFormat, std::max(rleFill, 0));
    if (decoded.isNull()) return kPictureNoMemory;
  }
  const uchar* ownMemory = decoded.isNull() ? nullptr : decoded.constBits();

  if (banded || plainPbm) {
    const int code = banded ? ReadBmpInBands(fd, bmp, request, decoded) : ReadPlainPbm(fd, st.st_size, size, decoded);
    if (code != kPictureOk) return code;
    ownMemory = decoded.constBits();
  } else if (!reader.read(&decoded)) {
    switch (reader.error()) {
      case QImageReader::FileNotFoundError:
      case QImageReader::DeviceError: return kPictureNotFound;
      case QImageReader::UnsupportedFormatError: return kPictureWrongType;
      default: break;
    }
    if (format == "jpeg" && JpegIsUnsupportedKind(head)) return kPictureNotSupported;
    if (IsIlbmFormat(format)) {
      ilbm::IlbmInfo ilbmInfo;
      std::string error;
      const QByteArray start = QByteArray::fromRawData(reinterpret_cast<const char*>(head.data()),
                                                       static_cast<qsizetype>(head.size()));
      if (!ilbm::ReadIlbmInfo(QByteArrayView(start), ilbmInfo, error) && ilbmInfo.unsupported) {
        return kPictureNotSupported;
      }
    }
    // A known size has passed the check above, and Qt's limit is out of its
    // way: the data are at fault.
    return kPictureBadData;
  }
  // The decoder keeps a reference to what it returned (GIF): let it go, so
  // that the passes below change the picture in place instead of a copy.
  reader.setDevice(nullptr);
  if (decoded.isNull() || decoded.width() <= 0 || decoded.height() <= 0) return kPictureBadData;
  // A picture whose size no header announced is checked now, at its depth.
  if (!fits(decoded.size(), decoded.depth()) || !bitmapHolds(decoded.size())) return kPictureTooLarge;

  // A BMP decoder may leave pixels unwritten: rows of a cut file, runs a
  // broken or skipping RLE body never reaches. They become transparent.
  const bool indexed = decoded.depth() <= 8 && decoded.format() != QImage::Format_Grayscale8;
  if (format == "bmp" && bmp.valid && indexed && decoded.width() == bmp.width && decoded.height() == bmp.height) {
    if (rle && rleFill > 0 && decoded.constBits() == ownMemory && decoded.format() == QImage::Format_Indexed8) {
      const auto fill = static_cast<uchar>(rleFill);
      if (!MakeGapsTransparent(decoded, [&decoded, fill](int x, int y) { return decoded.constScanLine(y)[x] == fill; })) {
        return kPictureBadData;
      }
    } else if (rle) {
      // Which pixels the decoder wrote: decode again over the opposite fill;
      // what differs was never written.
      if (!file.seek(0)) return kPictureNotFound;
      QImage second = ZeroedImage(decoded.size(), decoded.format(), 0xff);
      if (second.isNull()) return kPictureNoMemory;
      QImageReader again(&file, format);
      if (!again.read(&second) || second.size() != decoded.size() || second.format() != decoded.format()) {
        return kPictureBadData;
      }
      const QImage first = decoded;
      if (!MakeGapsTransparent(decoded, [&first, &second](int x, int y) {
            return IndexAt(first, first.constScanLine(y), x) != IndexAt(second, second.constScanLine(y), x);
          })) {
        return kPictureBadData;
      }
    } else if (bmp.rowsPresent < bmp.height) {
      // A cut stored picture: the rows the file does not hold. They are the
      // top rows of a bottom-up file and the bottom rows of a top-down one.
      const auto present = static_cast<int>(bmp.rowsPresent);
      const int missing = bmp.height - present;
      const bool topDown = bmp.topDown;
      if (!MakeGapsTransparent(decoded, [present, missing, topDown](int, int y) {
            return topDown ? y >= present : y < missing;
          })) {
        return kPictureBadData;
      }
    }
  }

  // Zero-filled memory (ours, or the GIF decoder's own canvas) that no pixel
  // was written into has alpha 0 in an RGB32 picture.
  // PNG and JPEG decoders deliver every pixel or fail (libjpeg makes up the
  // rest of a cut file itself), so the big photos and scans skip the pass.
  const bool mayHoldGaps = format == "gif" || (decoded.constBits() == ownMemory && format != "png" && format != "jpeg");
  if (decoded.format() == QImage::Format_RGB32 && !request.zeroAlphaMarksGaps && mayHoldGaps && !AllOpaque(decoded)) {
    if (!decoded.reinterpretAsFormat(QImage::Format_ARGB32)) return kPictureNoMemory;
  }

  if (info != nullptr) {
    info->reduced = reduced && std::max(decoded.width(), decoded.height()) <= request.maxSide;
    if (!size.isValid()) info->sourceSize = decoded.size();
  }
  image = std::move(decoded);
  return kPictureOk;
}

}  // namespace quillform
