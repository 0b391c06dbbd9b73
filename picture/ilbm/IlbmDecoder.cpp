// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/ilbm/IlbmDecoder.h"

#include <QImageIOHandler>
#include <QList>
#include <QRgb>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/DecodeLimit.h"
#include "util/Bytes.h"

namespace quillform::ilbm {
namespace {

using Byte = std::uint8_t;

constexpr unsigned kCamgHam = 0x800;
constexpr unsigned kCamgEhb = 0x80;

bool IsId(const Byte* p, const char* id) noexcept {
  return std::memcmp(p, id, 4) == 0;
}

// A chunk's bytes as far as the file holds them.
struct Chunk {
  const Byte* data = nullptr;
  std::size_t size = 0;      // bytes present
  std::size_t declared = 0;  // bytes the chunk header claims
  [[nodiscard]] bool present() const noexcept { return data != nullptr; }
};

struct Chunks {
  Chunk bmhd, cmap, camg, body;
};

bool ScanChunks(QByteArrayView view, Chunks& chunks, const char*& type, std::string& error) {
  const auto* data = reinterpret_cast<const Byte*>(view.data());
  const std::size_t size = static_cast<std::size_t>(view.size());
  if (size < 12 || !IsId(data, "FORM")) {
    error = "not an IFF file (no FORM header)";
    return false;
  }
  if (IsId(data + 8, "ILBM")) {
    type = "ILBM";
  } else if (IsId(data + 8, "PBM ")) {
    type = "PBM ";
  } else if (IsId(data + 8, "ACBM")) {
    type = "ACBM";
  } else {
    error = "unsupported IFF form type";
    return false;
  }
  // A FORM size beyond the file is a truncated file; read what is there.
  const std::size_t end = std::min<std::uint64_t>(size, 8 + std::uint64_t{Be32(data + 4)});
  std::size_t pos = 12;
  while (pos + 8 <= end) {
    const Byte* id = data + pos;
    const std::uint64_t declared = Be32(data + pos + 4);
    const std::size_t start = pos + 8;
    const std::size_t present = static_cast<std::size_t>(std::min<std::uint64_t>(declared, end - start));
    Chunk chunk{data + start, present, static_cast<std::size_t>(declared)};
    Chunk* slot = nullptr;
    if (IsId(id, "BMHD"))
      slot = &chunks.bmhd;
    else if (IsId(id, "CMAP"))
      slot = &chunks.cmap;
    else if (IsId(id, "CAMG"))
      slot = &chunks.camg;
    else if (IsId(id, "BODY") || IsId(id, "ABIT"))
      slot = &chunks.body;
    if (slot != nullptr && !slot->present()) *slot = chunk;
    // Chunks of odd size are followed by one pad byte.
    const std::uint64_t next = std::uint64_t{start} + declared + (declared & 1);
    if (next > end) break;
    pos = static_cast<std::size_t>(next);
  }
  return true;
}

QImage::Format FormatFor(const IlbmInfo& info) {
  const bool rgb = info.ham || info.planes > 8;
  if (info.masking == 1) return QImage::Format_ARGB32;
  if (info.planes == 32) return QImage::Format_ARGB32;
  if (rgb) return QImage::Format_RGB32;
  if (info.planes == 1 && !info.chunky) return QImage::Format_Mono;
  return QImage::Format_Indexed8;
}

bool ParseInfo(const Chunks& chunks, const char* type, IlbmInfo& info, std::string& error) {
  if (!chunks.bmhd.present() || chunks.bmhd.size < 20) {
    error = chunks.bmhd.present() ? "BMHD chunk too short" : "no BMHD chunk";
    return false;
  }
  const Byte* h = chunks.bmhd.data;
  info.width = static_cast<int>(Be16(h));
  info.height = static_cast<int>(Be16(h + 2));
  info.planes = h[8];
  info.masking = h[9];
  info.compression = h[10];
  info.transparentColor = static_cast<int>(Be16(h + 12));
  info.chunky = std::memcmp(type, "PBM ", 4) == 0;
  info.contiguous = std::memcmp(type, "ACBM", 4) == 0;
  if (chunks.camg.present() && chunks.camg.size >= 4) info.camg = Be32(chunks.camg.data);

  if (info.width == 0 || info.height == 0) {
    error = "picture has no pixels (width or height 0)";
    return false;
  }
  if (info.planes == 0) {
    error = "colour map only, no picture";
    info.unsupported = true;
    return false;
  }
  const bool deep = info.planes == 24 || info.planes == 32;
  if (!(info.planes <= 8 || (deep && !info.chunky && !info.contiguous))) {
    error = "unsupported number of planes (" + std::to_string(info.planes) + ")";
    info.unsupported = true;
    return false;
  }
  if (info.masking > 3) {
    error = "unknown masking type";
    info.unsupported = true;
    return false;
  }
  if (info.masking == 1 && (info.chunky || info.contiguous || info.compression == 2)) {
    error = "mask plane not supported in this layout";
    info.unsupported = true;
    return false;
  }
  if (info.compression > 2 || (info.compression == 2 && (info.chunky || info.contiguous))) {
    error = "unknown compression (" + std::to_string(info.compression) + ")";
    info.unsupported = true;
    return false;
  }
  info.ham = (info.camg & kCamgHam) != 0 && info.planes >= 3 && info.planes <= 8 && !info.chunky;
  info.ehb = (info.camg & kCamgEhb) != 0 && info.planes == 6 && !info.ham && !info.chunky;
  info.format = FormatFor(info);
  return true;
}

// The colour table: CMAP entries, a grey ramp when there is no CMAP, opaque
// black for entries the CMAP does not reach, and the transparent colour made
// transparent. Extra Half-Brite's darker half fills only the entries the
// CMAP leaves out: files that store all 64 colours mean them (the corpus
// has one whose upper 32 are a brighter ramp, not halves).
QList<QRgb> BuildPalette(const IlbmInfo& info, const Chunk& cmap, int entries) {
  QList<QRgb> colors(entries, qRgb(0, 0, 0));
  const int given = cmap.present() ? static_cast<int>(cmap.size / 3) : 0;
  const int valueBits = info.ham ? info.planes - 2 : std::min(info.planes, 8);
  const int rampTop = (1 << valueBits) - 1;
  for (int i = 0; i < entries; ++i) {
    if (i < given) {
      const Byte* c = cmap.data + std::ptrdiff_t{3} * i;
      colors[i] = qRgb(c[0], c[1], c[2]);
    } else if (given == 0 && rampTop > 0) {
      const int v = std::min(i, rampTop) * 255 / rampTop;
      colors[i] = qRgb(v, v, v);
    }
  }
  if (info.ehb) {
    for (int i = std::max(32, given); i < 64 && i < entries; ++i) {
      const QRgb c = colors[i - 32];
      colors[i] = qRgb(qRed(c) >> 1, qGreen(c) >> 1, qBlue(c) >> 1);
    }
  }
  if (info.masking == 2 && !info.ham && info.planes <= 8 && info.transparentColor < entries) {
    colors[info.transparentColor] &= 0x00ffffffU;
  }
  return colors;
}

// Delivers the body row by row, each row as planes (and the mask plane) of
// rowBytes each, or for a chunky picture as its padded byte row.
class BodyReader {
 public:
  BodyReader(const Chunk& body, int compression) noexcept
      : p_(body.data), end_(body.data + body.size), compression_(compression) {}

  // ByteRun1 runs may cross plane and row ends (some writers do that), so the
  // decompressor keeps its state between calls.
  bool Next(Byte* out, std::size_t n) noexcept {
    if (compression_ == 0) {
      if (static_cast<std::size_t>(end_ - p_) < n) return false;
      std::memcpy(out, p_, n);
      p_ += n;
      return true;
    }
    while (n > 0) {
      if (literal_ > 0) {
        const std::size_t k = std::min(literal_, n);
        if (static_cast<std::size_t>(end_ - p_) < k) return false;
        std::memcpy(out, p_, k);
        p_ += k;
        out += k;
        n -= k;
        literal_ -= k;
      } else if (repeat_ > 0) {
        const std::size_t k = std::min(repeat_, n);
        std::memset(out, value_, k);
        out += k;
        n -= k;
        repeat_ -= k;
      } else {
        if (p_ >= end_) return false;
        const auto control = static_cast<std::int8_t>(*p_++);
        if (control >= 0) {
          literal_ = static_cast<std::size_t>(control) + 1;
        } else if (control != -128) {
          if (p_ >= end_) return false;
          value_ = *p_++;
          repeat_ = static_cast<std::size_t>(-control) + 1;
        }
      }
    }
    return true;
  }

 private:
  const Byte* p_;
  const Byte* end_;
  int compression_;
  std::size_t literal_ = 0;
  std::size_t repeat_ = 0;
  Byte value_ = 0;
};

// Atari ST vertical RLE: the body holds one VDAT chunk per plane; each
// unpacks into 16-bit words that fill the plane column by column (all rows of
// word column 0, then column 1, ...). Without out, only checks that every
// plane is there and complete, so that a small body claiming a huge picture
// is refused before the planes are allocated.
bool DecodeVdat(const Chunk& body, int planes, int height, std::size_t rowBytes, std::vector<Byte>* out,
                std::string& error) {
  const std::size_t planeBytes = rowBytes * static_cast<std::size_t>(height);
  if (out != nullptr) out->assign(planeBytes * static_cast<std::size_t>(planes), 0);
  const Byte* p = body.data;
  const Byte* const end = body.data + body.size;
  const std::size_t columns = rowBytes / 2;
  for (int plane = 0; plane < planes; ++plane) {
    if (end - p < 10 || !IsId(p, "VDAT")) {
      error = "missing VDAT chunk in BODY";
      return false;
    }
    const std::uint64_t chunkSize = Be32(p + 4);
    const Byte* const chunkEnd =
        p + 8 + std::min<std::uint64_t>(chunkSize, static_cast<std::uint64_t>(end - p - 8));
    const unsigned commandCount = Be16(p + 8);
    if (commandCount < 2 || static_cast<std::uint64_t>(chunkEnd - (p + 10)) < commandCount - 2U) {
      error = "malformed VDAT chunk";
      return false;
    }
    const Byte* cmd = p + 10;
    const Byte* const cmdEnd = cmd + (commandCount - 2);
    const Byte* words = cmdEnd;
    Byte* const dst = out != nullptr ? out->data() + planeBytes * static_cast<std::size_t>(plane) : nullptr;
    std::size_t column = 0;
    int row = 0;
    auto put = [&](unsigned word) {
      if (dst != nullptr) {
        Byte* w = dst + static_cast<std::size_t>(row) * rowBytes + 2 * column;
        w[0] = static_cast<Byte>(word >> 8);
        w[1] = static_cast<Byte>(word);
      }
      if (++row == height) {
        row = 0;
        ++column;
      }
    };
    auto word = [&](unsigned& value) {
      if (chunkEnd - words < 2) return false;
      value = Be16(words);
      words += 2;
      return true;
    };
    while (cmd < cmdEnd && column < columns) {
      const auto c = static_cast<std::int8_t>(*cmd++);
      unsigned count = 0;
      unsigned value = 0;
      bool literal = false;
      if (c == 0 || c == 1) {
        if (!word(count)) break;
        literal = c == 0;
      } else if (c < 0) {
        count = static_cast<unsigned>(-c);
        literal = true;
      } else {
        count = static_cast<unsigned char>(c);
      }
      if (!literal && !word(value)) break;
      for (; count > 0 && column < columns; --count) {
        if (literal && !word(value)) break;
        put(value);
      }
    }
    if (column < columns) {
      error = "truncated VDAT data";
      return false;
    }
    const std::uint64_t next = 8 + chunkSize + (chunkSize & 1);
    p = next >= static_cast<std::uint64_t>(end - p) ? end : p + next;
  }
  return true;
}

// The value of pixel x gathered from its bit in each plane (plane 0 the
// least significant).
void GatherPlanes(const Byte* row, int planes, std::size_t rowBytes, int width,
                  std::uint32_t* values) noexcept {
  std::fill(values, values + width, 0U);
  for (int plane = 0; plane < planes; ++plane) {
    const Byte* bits = row + rowBytes * static_cast<std::size_t>(plane);
    const std::uint32_t bit = 1U << plane;
    for (int x = 0; x < width; ++x) {
      if ((bits[x >> 3] & (0x80U >> (x & 7))) != 0) values[x] |= bit;
    }
  }
}

// Hold-And-Modify: the top two bits choose between a base colour and
// changing one component of the pixel to the left, which starts each row as
// colour 0. A modified component takes the value bits as its high bits and
// keeps its own low bits, as HAM8 hardware does (and netpbm for every HAM
// depth).
void HamRow(const std::uint32_t* values, int width, int planes, const QList<QRgb>& base, QRgb* out) noexcept {
  const int valueBits = planes - 2;
  const std::uint32_t valueMask = (1U << valueBits) - 1;
  const int shift = 8 - valueBits;
  const int keep = (1 << shift) - 1;
  const auto modify = [shift, keep](int old, std::uint32_t v) {
    return static_cast<int>(v << shift) | (old & keep);
  };
  QRgb color = base.isEmpty() ? qRgb(0, 0, 0) : base[0];
  for (int x = 0; x < width; ++x) {
    const std::uint32_t v = values[x] & valueMask;
    switch (values[x] >> valueBits) {
      case 0:
        color = v < static_cast<std::uint32_t>(base.size()) ? base[static_cast<int>(v)] : qRgb(0, 0, 0);
        break;
      case 1: color = qRgb(qRed(color), qGreen(color), modify(qBlue(color), v)); break;
      case 2: color = qRgb(modify(qRed(color), v), qGreen(color), qBlue(color)); break;
      default: color = qRgb(qRed(color), modify(qGreen(color), v), qBlue(color)); break;
    }
    out[x] = color;
  }
}

// How the body's rows are laid out.
struct RowLayout {
  std::size_t rowBytes;  // one plane of one row, padded to 16 bits
  int rowPlanes;         // the planes, and the mask plane if there is one
  std::size_t rowSize;   // one stored row
};

RowLayout LayoutOf(const IlbmInfo& info) {
  const std::size_t rowBytes = static_cast<std::size_t>((info.width + 15) / 16) * 2;
  const int rowPlanes = info.planes + (info.masking == 1 ? 1 : 0);
  return {rowBytes, rowPlanes, info.chunky ? rowBytes : rowBytes * static_cast<std::size_t>(rowPlanes)};
}

// Checked before anything is allocated: the picture, and the whole-plane
// buffer that vertical RLE needs, must both stay within the decode limit;
// a body too short to hold the picture is refused, so a forged header in a
// tiny file costs no memory (stored rows must all be there, and a ByteRun1
// run of 2 bytes gives at most 128).
bool SizesFit(const IlbmInfo& info, const RowLayout& layout, const Chunk& body, std::string& error) {
  const int width = info.width;
  const int height = info.height;
  const int bits = QImage::toPixelFormat(info.format).bitsPerPixel();
  if (!FitsDecodeLimit(width, height, bits) ||
      (info.compression == 2 &&
       !FitsDecodeLimit(static_cast<std::int64_t>(layout.rowBytes) * 8, height, layout.rowPlanes))) {
    error = "picture too large (" + std::to_string(width) + " x " + std::to_string(height) + ")";
    return false;
  }
  const std::uint64_t needed =
      static_cast<std::uint64_t>(layout.rowSize) * static_cast<std::uint64_t>(height);
  if ((info.compression == 0 && !info.contiguous && body.size < needed) ||
      (info.compression == 1 && static_cast<std::uint64_t>(body.size) * 64 < needed)) {
    error = "truncated BODY (" + std::to_string(body.size) + " bytes for " + std::to_string(width) + " x " +
            std::to_string(height) + ")";
    return false;
  }
  return true;
}

// The plane-major pixel data of an ACBM (the body itself) or a vertical-RLE
// body (decoded into buffer); null for bodies read row by row.
bool LoadPlanes(const IlbmInfo& info, const RowLayout& layout, const Chunk& body, std::vector<Byte>& buffer,
                const Byte*& planar, std::string& error) {
  planar = nullptr;
  if (info.contiguous) {
    if (body.size < layout.rowSize * static_cast<std::size_t>(info.height)) {
      error = "truncated ABIT chunk";
      return false;
    }
    planar = body.data;
  } else if (info.compression == 2) {
    // Walked once without writing, so a body that lacks planes allocates none.
    if (!DecodeVdat(body, info.planes, info.height, layout.rowBytes, nullptr, error) ||
        !DecodeVdat(body, info.planes, info.height, layout.rowBytes, &buffer, error)) {
      return false;
    }
    planar = buffer.data();
  }
  return true;
}

// Scratch rows for PutRow, sized once for the picture.
struct RowScratch {
  std::vector<std::uint32_t> values;
  explicit RowScratch(int width) : values(static_cast<std::size_t>(width)) {}
};

// One stored row (all its planes, or its chunky bytes) into the picture's line.
void PutRow(const IlbmInfo& info, const RowLayout& layout, const QList<QRgb>& palette, const Byte* row,
            RowScratch& scratch, Byte* line) {
  const int width = info.width;
  if (info.format == QImage::Format_Mono) {
    std::memcpy(line, row, static_cast<std::size_t>((width + 7) / 8));
    return;
  }
  std::uint32_t* values = scratch.values.data();
  if (info.chunky) {
    if (info.format == QImage::Format_Indexed8) {
      std::memcpy(line, row, static_cast<std::size_t>(width));
      return;
    }
    for (int x = 0; x < width; ++x) values[x] = row[x];
  } else {
    GatherPlanes(row, info.planes, layout.rowBytes, width, values);
  }
  if (info.format == QImage::Format_Indexed8) {
    for (int x = 0; x < width; ++x) line[x] = static_cast<Byte>(values[x]);
    return;
  }
  auto* out = reinterpret_cast<QRgb*>(line);
  if (info.ham) {
    HamRow(values, width, info.planes, palette, out);
  } else if (info.planes == 24 || info.planes == 32) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = values[x];
      const int alpha = info.planes == 32 ? static_cast<int>(v >> 24) : 255;
      out[x] = qRgba(static_cast<int>(v & 0xff), static_cast<int>((v >> 8) & 0xff),
                     static_cast<int>((v >> 16) & 0xff), alpha);
    }
  } else {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = values[x];
      out[x] = v < static_cast<std::uint32_t>(palette.size()) ? palette[static_cast<int>(v)] : qRgb(0, 0, 0);
    }
  }
  if (info.masking == 1) {
    const Byte* mask = row + layout.rowBytes * static_cast<std::size_t>(info.planes);
    for (int x = 0; x < width; ++x) {
      if ((mask[x >> 3] & (0x80U >> (x & 7))) == 0) out[x] &= 0x00ffffffU;
    }
  }
}

}  // namespace

bool LooksLikeIlbm(QByteArrayView data) noexcept {
  if (data.size() < 12) return false;
  const auto* p = reinterpret_cast<const Byte*>(data.data());
  return IsId(p, "FORM") && (IsId(p + 8, "ILBM") || IsId(p + 8, "PBM ") || IsId(p + 8, "ACBM"));
}

bool ReadIlbmInfo(QByteArrayView data, IlbmInfo& info, std::string& error) {
  Chunks chunks;
  const char* type = nullptr;
  IlbmInfo parsed;
  if (!ScanChunks(data, chunks, type, error)) return false;
  if (!ParseInfo(chunks, type, parsed, error)) {
    info.unsupported = parsed.unsupported;  // the one thing a failure tells
    return false;
  }
  info = parsed;
  return true;
}

bool DecodeIlbm(QByteArrayView data, QImage& image, std::string& error) {
  Chunks chunks;
  const char* type = nullptr;
  IlbmInfo info;
  if (!ScanChunks(data, chunks, type, error) || !ParseInfo(chunks, type, info, error)) return false;
  if (!chunks.body.present()) {
    error = "no BODY chunk";
    return false;
  }
  const RowLayout layout = LayoutOf(info);
  if (!SizesFit(info, layout, chunks.body, error)) return false;
  std::vector<Byte> planesBuffer;
  const Byte* planar = nullptr;  // plane-major pixel data, when not row by row
  if (!LoadPlanes(info, layout, chunks.body, planesBuffer, planar, error)) return false;

  const int width = info.width;
  const int height = info.height;
  QImage result;
  if (!QImageIOHandler::allocateImage(QSize(width, height), info.format, &result)) {
    error = "not enough memory for the picture";
    return false;
  }
  const bool indexed = info.format == QImage::Format_Indexed8 || info.format == QImage::Format_Mono;
  const int paletteSize =
      info.chunky ? 256 : (info.ham ? (1 << (info.planes - 2)) : (info.planes <= 8 ? (1 << info.planes) : 0));
  const QList<QRgb> palette = paletteSize > 0 ? BuildPalette(info, chunks.cmap, paletteSize) : QList<QRgb>();
  if (indexed) result.setColorTable(palette);

  BodyReader reader(chunks.body, info.compression);
  std::vector<Byte> row(info.chunky ? static_cast<std::size_t>(width + (width & 1)) : layout.rowSize);
  RowScratch scratch(width);
  const std::size_t rowBytes = layout.rowBytes;
  const std::size_t planeBytes = rowBytes * static_cast<std::size_t>(height);
  for (int y = 0; y < height; ++y) {
    if (planar != nullptr) {
      for (int plane = 0; plane < info.planes; ++plane) {
        std::memcpy(
            row.data() + rowBytes * static_cast<std::size_t>(plane),
            planar + planeBytes * static_cast<std::size_t>(plane) + rowBytes * static_cast<std::size_t>(y),
            rowBytes);
      }
    } else if (!reader.Next(row.data(), row.size())) {
      error = "truncated BODY (row " + std::to_string(y) + " of " + std::to_string(height) + ")";
      return false;
    }
    PutRow(info, layout, palette, row.data(), scratch, result.scanLine(y));
  }
  image = std::move(result);
  return true;
}

}  // namespace quillform::ilbm
