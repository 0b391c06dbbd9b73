// SPDX-License-Identifier: GPL-3.0-or-later
// The probe stage: what a picture file's own header says (format, size,
// the depth and memory its decoder will take), read before anything is
// allocated, where Qt's answer is not enough. One probe a format; ProbeSize
// runs the one the format asks for.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class QImageReader;

namespace quillform {

// How much of the file's start the probes look at.
inline constexpr std::size_t kProbeBytes = std::size_t{256} * 1024;

// Reads up to size bytes at offset; returns how many were read.
std::size_t ReadAt(int fd, std::int64_t offset, void* buffer, std::size_t size);

// The file being decoded: its descriptor, size and first kProbeBytes.
struct SourceFile {
  int fd = -1;
  std::int64_t size = 0;
  std::vector<std::uint8_t> head;
};

// A part of the file, by offset and length.
struct ByteRange {
  std::int64_t offset;
  std::int64_t size;
};

// What a BMP's header says about pixels Qt's decoder may leave unwritten.
struct BmpLayout {
  bool valid = false;
  int width = 0;
  int height = 0;  // positive; topDown says which way the rows run
  bool topDown = false;
  int bits = 0;
  std::uint32_t compression = 0;
  // Rows the file holds completely, for a stored (uncompressed) picture.
  std::int64_t rowsPresent = 0;
  std::int64_t dataStart = 0;  // where the pixels begin (after the colour table)
  std::int64_t rowBytes = 0;
  std::uint32_t headerSize = 0;
};

// A 16-bit grey or RGB PNG with a transparent colour (tRNS), which Qt 6.4
// decodes wrongly; the key is that colour, 16 bits a sample.
struct PngKey {
  bool present = false;
  bool grey = false;
  std::array<unsigned, 3> rgb{};
};

// What the probes found, for the size check, the decode and the mends.
struct Probe {
  QSize size;                                      // invalid when only decoding tells
  QImage::Format format = QImage::Format_Invalid;  // what the decoder announces
  int bits = 32;                                   // the depth checked: announced, or 32
  std::int64_t heldBytes = 0;                      // what the decoder holds besides the picture
  BmpLayout bmp;
  PngKey key;
  std::vector<ByteRange> pngKept;  // ranges to decode a PNG from; empty: all of it
};

// PNG: the transparent colour of a 16-bit picture, and the ranges to decode
// from when chunks must be left out (compressed text; tRNS when dropTrns).
[[nodiscard]] PngKey ProbePngKey(const SourceFile& file);
[[nodiscard]] std::vector<ByteRange> PngKeptRanges(const SourceFile& file, bool dropTrns);

// The size, depth and extra memory of the picture reader is about to decode
// (format as reader names it), from Qt's answer and the format's probe.
// kPictureOk, or kPictureTooLarge where a probe already knows.
[[nodiscard]] int ProbeSize(const SourceFile& file, QImageReader& reader, const QByteArray& format,
                            Probe& probe);

// BMP: an index no pixel of an RLE body can be given, -1 when all 256 may.
[[nodiscard]] int BmpUnusedIndex(const SourceFile& file, const BmpLayout& bmp);

// A file of a known format that the decoder here does not read because of
// its kind (12-bit, lossless or hierarchical JPEG; IFF colour map only,
// 12 or 16 planes, unknown compression or masking), not because it is
// damaged.
[[nodiscard]] bool IsUnsupportedKind(const SourceFile& file, const QByteArray& format);

[[nodiscard]] bool IsIlbmFormat(const QByteArray& format);

}  // namespace quillform
