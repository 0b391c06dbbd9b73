// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/PngRows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <png.h>

#include <QImage>
#include <QList>

#include <array>
#include <bit>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bitmap/Threshold.h"
#include "picture/DecodeLimit.h"
#include "picture/Decoders.h"
#include "picture/PictureResult.h"
#include "picture/PictureToBitmap.h"
#include "picture/Probe.h"
#include "picture/Rows.h"

namespace quillform {
namespace {

using Byte = std::uint8_t;

// Bytes read from the file at a time; libpng asks for a chunk's data in
// pieces of a few kilobytes.
constexpr std::size_t kReadBlock = std::size_t{64} * 1024;
// libpng's own defaults, which the decoders read with: nothing is taken here
// that they would refuse. A smaller limit only sends more files to them.
constexpr png_uint_32 kMaxSide = 1000000;
constexpr png_alloc_size_t kChunkMallocMax = 8000000;
// Chunks libpng keeps in memory (sPLT here; text and unknown chunks are
// skipped unread), and the plain text chunks passed over. The decoders keep
// both kinds against one count of 1000 and warn when it runs out; both
// limits here stay far below it, so a file taken here never makes them warn.
constexpr png_uint_32 kChunkCacheMax = 128;
constexpr int kMaxTextChunks = 64;

constexpr png_uint_32 ChunkType(const char (&name)[5]) noexcept {
  return static_cast<png_uint_32>(static_cast<Byte>(name[0])) << 24 |
         static_cast<png_uint_32>(static_cast<Byte>(name[1])) << 16 |
         static_cast<png_uint_32>(static_cast<Byte>(name[2])) << 8 |
         static_cast<png_uint_32>(static_cast<Byte>(name[3]));
}
constexpr png_uint_32 kText = ChunkType("tEXt");

// Chunks the decoders act on beyond libpng: Qt may turn the picture by its
// EXIF orientation, and reads an ICC profile or primaries into a colour
// space, warning of some that libpng accepts (a warning the user is shown).
// A file with any of them is theirs.
constexpr bool DecodersAct(png_uint_32 type) noexcept {
  return type == ChunkType("eXIf") || type == ChunkType("iCCP") || type == ChunkType("cHRM");
}

// The kinds of PNG read here.
enum class Kind {
  kNone,     // left to the decoders
  kIndexed,  // grey or palette, 1 to 8 bits: a bit for each sample value
  kRgb,      // 8-bit RGB: the sum of the three samples
  kAlpha,    // 8-bit RGBA or grey with alpha: composited over white as the rows stage does
};

// What the reading shares with libpng's callbacks and with the frames that
// libpng's errors leave by longjmp: it lives outside those frames, so
// nothing in it is lost or left half-destroyed by a jump.
struct Stream {
  int fd = -1;
  std::int64_t fileAt = 0;  // where the block's next fill starts
  Byte* block = nullptr;    // kReadBlock bytes
  std::size_t blockAt = 0;
  std::size_t blockEnd = 0;
  int textChunks = 0;

  // From the header.
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colourType = 0;
  Kind kind = Kind::kNone;
  int colourCount = 0;
  std::array<QRgb, 256> colours{};  // the palette as the decoders give it, alpha from tRNS
  std::size_t rowBytes = 0;         // of a row as libpng delivers it, after the transforms

  // For the rows.
  Byte* row = nullptr;               // rowBytes
  std::array<Byte, 256> byteBits{};  // kIndexed: the bits of the pixels one byte of a row holds
  // 8-bit samples whose bit is a cut of the value (grey levels): black at
  // or below cutLevel, or above it when cutAbove; -1 when the table is not
  // such a cut (a palette, or a threshold that makes every level one colour).
  int cutLevel = -1;
  bool cutAbove = false;
  BitmapSink* sink = nullptr;      // kRgb, kAlpha
  RowSource* overWhite = nullptr;  // kAlpha: reads row as its one row
  Byte* rgb = nullptr;             // kAlpha: 3 x width bytes
  potrace_bitmap_t* bitmap = nullptr;
  bool invert = false;
  RowWatcher* watcher = nullptr;
};

// Every error and every warning ends the reading: the decoders then read the
// file and say what they say about it.
[[noreturn]] void StopReading(png_structp png, png_const_charp /*message*/) {
  png_longjmp(png, 1);
}

// Fills the block with the file's next bytes; false at the end of the file
// or on an error.
bool FillBlock(Stream& s) noexcept {
  const std::size_t got = ReadAt(s.fd, s.fileAt, s.block, kReadBlock);
  if (got == 0) return false;
  s.fileAt += static_cast<std::int64_t>(got);
  s.blockAt = 0;
  s.blockEnd = got;
  return true;
}

// libpng's read function: exactly length bytes, or an error. It also sees
// which chunk libpng reads (at each chunk's CRC, after its data), for the
// chunks the decoders act on and the count of plain text chunks (see
// kMaxTextChunks).
void ReadData(png_structp png, png_bytep data, png_size_t length) {
  auto& s = *static_cast<Stream*>(png_get_io_ptr(png));
  if ((png_get_io_state(png) & PNG_IO_MASK_LOC) == PNG_IO_CHUNK_CRC) {
    const png_uint_32 type = png_get_io_chunk_type(png);
    if (DecodersAct(type)) png_error(png, "left to the decoders");
    if (type == kText && ++s.textChunks > kMaxTextChunks) png_error(png, "tEXt");
  }
  while (length > 0) {
    if (s.blockAt == s.blockEnd && !FillBlock(s)) png_error(png, "Read Error");
    const std::size_t n = std::min(length, s.blockEnd - s.blockAt);
    std::memcpy(data, s.block + s.blockAt, n);
    s.blockAt += n;
    data += n;
    length -= n;
  }
}

Kind KindOf(int colourType, int depth, int interlace, bool trns) noexcept {
  if (interlace != PNG_INTERLACE_NONE || depth > 8) return Kind::kNone;
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return trns ? Kind::kNone : Kind::kIndexed;
    case PNG_COLOR_TYPE_PALETTE: return Kind::kIndexed;
    case PNG_COLOR_TYPE_RGB: return trns ? Kind::kNone : Kind::kRgb;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA: return trns ? Kind::kNone : Kind::kAlpha;
    default: return Kind::kNone;
  }
}

// The header, up to the first row. On a jump nothing but *s is read again;
// nothing here has a destructor.
bool ReadHeader(png_structp png, png_infop info, Stream& s) noexcept {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_cache_max(png, kChunkCacheMax);
  png_set_chunk_malloc_max(png, kChunkMallocMax);
  // Unknown chunks and text are skipped unread: no text is ever inflated.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  static constexpr png_byte kTextChunks[] = "tEXt\0zTXt\0iTXt";
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kTextChunks, 3);
  png_read_info(png, info);

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colourType = 0;
  int interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
  s.width = width;
  s.height = height;
  s.depth = depth;
  s.colourType = colourType;
  s.kind = KindOf(colourType, depth, interlace, png_get_valid(png, info, PNG_INFO_tRNS) != 0);
  if (s.kind == Kind::kNone) return false;
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &palette, &count) == 0 || palette == nullptr || count <= 0 || count > 256)
      return false;
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) == 0 || alpha == nullptr) alphaCount = 0;
    for (int i = 0; i < count; ++i) {
      const int a = i < alphaCount ? alpha[i] : 255;
      s.colours[static_cast<std::size_t>(i)] = qRgba(palette[i].red, palette[i].green, palette[i].blue, a);
    }
    s.colourCount = count;
    // Changes no palette row, but makes libpng check the indices against
    // the palette as it does for the decoders (it checks only rows it
    // transforms), so an index past the palette warns here too.
    png_set_bgr(png);
  }
  if (s.kind == Kind::kAlpha) {
    // Rows as the decoders' ARGB32 words: 0xAARRGGBB in the machine's order.
    if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if constexpr (std::endian::native == std::endian::little) {
      png_set_bgr(png);
    } else {
      png_set_swap_alpha(png);
    }
  }
  png_read_update_info(png, info);
  s.rowBytes = png_get_rowbytes(png, info);
  return true;
}

// The last pixels of a row, past its whole words, into its last word
// through the table (the row's padding bits, and the bits past the width, 0).
template <int kPerByte>
void PutIndexedRest(const Stream& s, const Byte* p, potrace_word* word, int rest) noexcept {
  const int bytes = (rest + kPerByte - 1) / kPerByte;
  potrace_word bits = 0;
  for (int b = 0; b < bytes; ++b) bits = bits << kPerByte | s.byteBits[*p++];
  bits <<= kWordBits - bytes * kPerByte;
  *word = bits & ~(~potrace_word{0} >> rest);
}

// Pixel bits into a row's words: each byte of the row gives kPerByte bits
// through the table, whole words built in a register.
template <int kPerByte>
void PutIndexedRow(const Stream& s, potrace_word* word) noexcept {
  constexpr int kBytesPerWord = kWordBits / kPerByte;
  const Byte* p = s.row;
  const int w = static_cast<int>(s.width);
  const int whole = w / kWordBits;
  for (int i = 0; i < whole; ++i) {
    potrace_word bits = 0;
    for (int b = 0; b < kBytesPerWord; ++b) bits = bits << kPerByte | s.byteBits[*p++];
    *word++ = bits;
  }
  const int rest = w - whole * kWordBits;
  if (rest > 0) PutIndexedRest<kPerByte>(s, p, word, rest);
}

// A cut of 8-bit samples, where the table is one (see Stream::cutLevel).
void FindCut(Stream& s) noexcept {
  if (s.depth != 8) return;
  int black = 0;
  for (const Byte bit : s.byteBits) black += bit;
  bool below = black > 0;
  bool above = black < 256;
  for (int v = 0; v < 256; ++v) {
    below = below && s.byteBits[static_cast<std::size_t>(v)] == (v < black ? 1 : 0);
    above = above && s.byteBits[static_cast<std::size_t>(v)] == (v >= 256 - black ? 1 : 0);
  }
  if (below) {
    s.cutLevel = black - 1;
  } else if (above) {
    s.cutLevel = 255 - black;
    s.cutAbove = true;
  }
}

// The words of a row of 8-bit samples cut at one level, sixteen samples a
// compare: the bit of the most common PNG (8-bit grey) for about what
// libpng's own row costs. The pixels past the last whole word go through
// the table.
void PutCutRow(const Stream& s, potrace_word* word) noexcept {
#if defined(__SSE2__)
  static_assert(kWordBits == 64);
  const Byte* p = s.row;
  const int w = static_cast<int>(s.width);
  const int whole = w / kWordBits;
  const __m128i cut = _mm_set1_epi8(static_cast<char>(s.cutLevel));
  const potrace_word flip = s.cutAbove ? ~potrace_word{0} : 0;
  for (int i = 0; i < whole; ++i, p += kWordBits) {
    std::uint64_t mask = 0;  // sample k at bit k
    for (int k = 0; k < 4; ++k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::ptrdiff_t{16} * k));
      const __m128i at_or_below = _mm_cmpeq_epi8(_mm_min_epu8(x, cut), x);
      mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(at_or_below))) << (16 * k);
    }
    // Sample 0 is the word's most significant bit.
    mask = __builtin_bswap64(mask);
    mask = (mask >> 1 & 0x5555555555555555U) | (mask & 0x5555555555555555U) << 1;
    mask = (mask >> 2 & 0x3333333333333333U) | (mask & 0x3333333333333333U) << 2;
    mask = (mask >> 4 & 0x0f0f0f0f0f0f0f0fU) | (mask & 0x0f0f0f0f0f0f0f0fU) << 4;
    *word++ = static_cast<potrace_word>(mask) ^ flip;
  }
  const int rest = w - whole * kWordBits;
  if (rest > 0) PutIndexedRest<1>(s, p, word, rest);
#else
  PutIndexedRow<1>(s, word);
#endif
}

void PutRow(Stream& s, int y) noexcept {
  potrace_bitmap_t& map = *s.bitmap;
  potrace_word* word = map.map + static_cast<std::ptrdiff_t>(map.h - 1 - y) * map.dy;
  switch (s.kind) {
    case Kind::kIndexed:
      switch (s.depth) {
        case 1: PutIndexedRow<8>(s, word); break;
        case 2: PutIndexedRow<4>(s, word); break;
        case 4: PutIndexedRow<2>(s, word); break;
        default:
          if (s.cutLevel >= 0) {
            PutCutRow(s, word);
          } else {
            PutIndexedRow<1>(s, word);
          }
          break;
      }
      return;  // inverted by the table
    case Kind::kRgb: s.sink->PutRow(y, s.row); break;
    case Kind::kAlpha: s.sink->PutRow(y, s.overWhite->OverWhite(0, s.rgb)); break;
    case Kind::kNone: return;
  }
  if (s.invert) InvertRow(word, map.w);
}

// The rows, then the rest of the file up to IEND, each row told to the
// watcher once its words are stored. As for ReadHeader: nothing here has a
// destructor, and a jump leaves only *s behind.
bool ReadRows(png_structp png, png_infop info, Stream& s) noexcept {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  const int height = static_cast<int>(s.height);
  for (int y = 0; y < height; ++y) {
    png_read_row(png, s.row, nullptr);
    PutRow(s, y);
    if (s.watcher != nullptr && y + 1 < height) s.watcher->Written(y + 1);
  }
  png_read_end(png, info);
  return true;
}

// The table of bits for each byte of an indexed row: first the bit of each
// sample value (a grey level, or a palette entry over white), then those of
// the 8 / depth values a byte holds. False when memory runs out.
bool MakeByteBits(Stream& s, double threshold) {
  const SumThreshold black(threshold);
  const int values = 1 << s.depth;
  std::array<Byte, 256> valueBit{};
  if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
    // Through the rows stage, as the decoders' indexed picture goes: the
    // palette entries over white. (An index past the palette never reaches
    // a bitmap: libpng warns of it, and the file goes to the decoders.)
    QImage indices(256, 1, QImage::Format_Indexed8);
    if (indices.isNull()) return false;
    indices.setColorTable(QList<QRgb>(s.colours.begin(), s.colours.begin() + s.colourCount));
    for (int i = 0; i < 256; ++i) indices.scanLine(0)[i] = static_cast<uchar>(i);
    std::array<Byte, std::size_t{256} * 3> rgb{};
    RowSource rows(indices);
    const Byte* c = rows.OverWhite(0, rgb.data());
    for (std::size_t i = 0; i < 256; ++i, c += 3) valueBit[i] = black.Black(c[0] + c[1] + c[2]) ? 1 : 0;
  } else {
    // Grey levels spread over 0 to 255 as the decoders' grey ramp is.
    const int top = values - 1;
    for (int v = 0; v < values; ++v)
      valueBit[static_cast<std::size_t>(v)] = black.Black(3U * static_cast<unsigned>(v * 255 / top)) ? 1 : 0;
  }
  if (s.invert) {
    for (Byte& bit : valueBit) bit ^= 1U;
  }
  const int perByte = 8 / s.depth;
  const unsigned mask = static_cast<unsigned>(values - 1);
  for (unsigned byte = 0; byte < 256; ++byte) {
    unsigned bits = 0;
    for (int k = 0; k < perByte; ++k) bits = bits << 1 | valueBit[(byte >> (8 - (k + 1) * s.depth)) & mask];
    s.byteBits[byte] = static_cast<Byte>(bits);
  }
  return true;
}

// The handles, released whichever way the reading ends.
struct PngHandle {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngHandle() = default;
  PngHandle(const PngHandle&) = delete;
  PngHandle& operator=(const PngHandle&) = delete;
  ~PngHandle() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

bool ReadPng(const char* path, double threshold, bool invert, BitmapPtr& out, RowWatcher* watcher) noexcept {
  UniqueFd file;
  std::int64_t size = 0;  // unused: the file is read to its end
  if (OpenPictureFile(path, file, size) != kPictureOk) return false;
  std::unique_ptr<Byte[]> block(new (std::nothrow) Byte[kReadBlock]);
  if (block == nullptr) return false;
  Stream s;
  s.fd = file.get();
  s.block = block.get();
  // Anything but a PNG signature goes to the decoders without libpng.
  if (!FillBlock(s) || s.blockEnd < 8 || png_sig_cmp(s.block, 0, 8) != 0) return false;

  PngHandle handle;
  handle.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, StopReading, StopReading);
  if (handle.png == nullptr) return false;
  handle.info = png_create_info_struct(handle.png);
  if (handle.info == nullptr) return false;
  png_set_read_fn(handle.png, &s, ReadData);
  if (!ReadHeader(handle.png, handle.info, s)) return false;

  // The decoders' refusals by size: the decode limit at the depth they
  // decode the picture to (one bit, 8 bits for grey and palette, 32 for the
  // rest), and the bitmap's own limit.
  const int bits = s.kind == Kind::kIndexed ? (s.depth == 1 ? 1 : 8) : 32;
  std::size_t mapBytes = 0;
  if (s.width == 0 || s.height == 0 || s.width > kMaxSide || s.height > kMaxSide ||
      !FitsDecodeLimit(s.width, s.height, bits) ||
      !MapBytes(static_cast<int>(s.width), static_cast<int>(s.height), mapBytes))
    return false;
  const auto width = static_cast<int>(s.width);
  if (s.rowBytes == 0 || s.rowBytes > std::size_t{4} * s.width) return false;
  std::unique_ptr<Byte[]> row(new (std::nothrow) Byte[s.rowBytes]);
  if (row == nullptr) return false;
  s.row = row.get();
  s.invert = invert;
  std::unique_ptr<Byte[]> rgb;
  std::unique_ptr<QImage> argbRow;
  std::unique_ptr<RowSource> overWhite;
  try {  // Qt's containers report no memory by throwing
    if (s.kind == Kind::kIndexed) {
      if (!MakeByteBits(s, threshold)) return false;
      FindCut(s);
    } else if (s.kind == Kind::kAlpha) {
      rgb.reset(new (std::nothrow) Byte[std::size_t{3} * s.width]);
      if (rgb == nullptr) return false;
      s.rgb = rgb.get();
      // The libpng row seen as one row of the decoders' ARGB32 picture.
      argbRow = std::make_unique<QImage>(static_cast<const uchar*>(s.row), width, 1,
                                         static_cast<qsizetype>(s.rowBytes), QImage::Format_ARGB32);
      overWhite = std::make_unique<RowSource>(*argbRow);
      s.overWhite = overWhite.get();
    }
  } catch (const std::bad_alloc&) {
    return false;
  }

  BitmapPtr bitmap = NewBitmap(width, static_cast<int>(s.height));
  if (bitmap == nullptr) return false;
  BitmapSink sink(threshold, *bitmap);
  s.sink = &sink;
  s.bitmap = bitmap.get();
  s.watcher = watcher;
  if (watcher != nullptr) watcher->Begin(*bitmap);
  if (!ReadRows(handle.png, handle.info, s)) {
    if (watcher != nullptr) watcher->Failed();
    return false;
  }
  if (watcher != nullptr) watcher->Written(static_cast<int>(s.height));
  out = std::move(bitmap);
  return true;
}

}  // namespace

bool StreamPngToBitmap(const char* path, double threshold, bool invert, BitmapPtr& out,
                       RowWatcher* watcher) noexcept {
  if (path == nullptr || path[0] == '\0') return false;
  return ReadPng(path, threshold, invert, out, watcher);
}

}  // namespace quillform
