// SPDX-License-Identifier: GPL-3.0-or-later
// Small files that announce, or make a decoder take, far more memory than
// the picture they deliver: each is refused as too large (or as damaged)
// before that memory is taken, or decoded in what its picture needs. Each
// decoding runs in a child whose address space allows only a little more
// than the test process already has, so a decoder that allocates first
// fails there, whatever code it would return afterwards. Pictures Qt's
// decoders refuse but netpbm reads (big BMPs, plain PBM digits without
// blanks) decode as netpbm reads them; a cut indexed BMP keeps the rows it
// holds and is white beyond them.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PictureTestUtil.h"
#include "bitmap/ReadBitmap.h"
#include "picture/DisplayRaster.h"
#include "picture/PictureResult.h"
#include "picture/PictureToBitmap.h"
#include "picture/PictureToPpm.h"

namespace quillform {
namespace {

using test::Bytes;
using test::ScratchDir;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimits = false;  // the sanitizer reserves terabytes of shadow memory
#else
constexpr bool kAddressSpaceLimits = true;
#endif

std::uint64_t AddressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

// Runs work in a child whose address space may grow by at most extraMegabytes
// and returns its result; a child that dies gives -1000 - its signal.
int InChild(std::uint64_t extraMegabytes, const std::function<int()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  const std::uint64_t limit = AddressSpaceInUse() + (extraMegabytes << 20);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    if (kAddressSpaceLimits) {
      const rlimit space{limit, limit};
      ::setrlimit(RLIMIT_AS, &space);
    }
    const int code = work();
    (void)!::write(fds[1], &code, sizeof code);
    ::_exit(0);
  }
  ::close(fds[1]);
  int code = 0;
  const bool got = ::read(fds[0], &code, sizeof code) == static_cast<ssize_t>(sizeof code);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return -1000 - WTERMSIG(status);
  return got ? code : -1;
}

void Put16(Bytes& b, unsigned v, bool big = false) {
  b.push_back(static_cast<std::uint8_t>(big ? v >> 8 : v));
  b.push_back(static_cast<std::uint8_t>(big ? v : v >> 8));
}
void Put32(Bytes& b, std::uint32_t v, bool big = false) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}

void PngChunk(Bytes& png, const char* type, const Bytes& data) {
  Put32(png, static_cast<std::uint32_t>(data.size()), true);
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  std::uint32_t crc = 0xffffffffU;
  for (std::size_t i = start; i < png.size(); ++i) {
    crc ^= png[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
  }
  Put32(png, ~crc, true);
}

Bytes Deflated(const QByteArray& data) {
  const QByteArray packed = qCompress(data, 9);
  return Bytes(packed.begin() + 4, packed.end());  // qCompress puts the length first
}

// A PNG with the given IHDR fields; rows of zeros when rows > 0, else its
// data ends after the header.
Bytes Png(std::uint32_t width, std::uint32_t height, int depth, int colourType, int rows,
          const std::vector<Bytes>& compressedText = {}) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  Put32(ihdr, width, true);
  Put32(ihdr, height, true);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colourType), 0, 0, 0});
  PngChunk(png, "IHDR", ihdr);
  for (const Bytes& text : compressedText) PngChunk(png, "zTXt", text);
  if (rows > 0) {
    const int channels = colourType == 2 ? 3 : colourType == 6 ? 4 : 1;
    const qsizetype rowBytes = 1 + (static_cast<qsizetype>(width) * channels * depth + 7) / 8;
    QByteArray raw(rowBytes * rows, '\0');
    for (int y = 0; y < rows; ++y) {
      for (qsizetype i = 1; i < rowBytes; ++i) raw[y * rowBytes + i] = static_cast<char>(y * 40 + i * 7);
    }
    PngChunk(png, "IDAT", Deflated(raw));
    PngChunk(png, "IEND", {});
  }
  return png;
}

Bytes Icon(int directorySide, const Bytes& inner) {
  Bytes ico = {
      0, 0, 1, 0, 1,  0, static_cast<std::uint8_t>(directorySide), static_cast<std::uint8_t>(directorySide),
      0, 0, 1, 0, 32, 0};
  Put32(ico, static_cast<std::uint32_t>(inner.size()));
  Put32(ico, 22);
  ico.insert(ico.end(), inner.begin(), inner.end());
  return ico;
}

// A 16 x 16 grey progressive JPEG (ImageMagick's, 282 bytes) with the frame
// size patched in: libjpeg makes up what its scans do not cover.
Bytes ProgressiveJpeg(unsigned width, unsigned height) {
  Bytes jpeg = {
      0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00,
      0x01, 0x00, 0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x02, 0x02, 0x02, 0x03, 0x02, 0x02,
      0x02, 0x03, 0x03, 0x03, 0x03, 0x04, 0x06, 0x04, 0x04, 0x04, 0x04, 0x04, 0x08, 0x06, 0x06, 0x05, 0x06,
      0x09, 0x08, 0x0a, 0x0a, 0x09, 0x08, 0x09, 0x09, 0x0a, 0x0c, 0x0f, 0x0c, 0x0a, 0x0b, 0x0e, 0x0b, 0x09,
      0x09, 0x0d, 0x11, 0x0d, 0x0e, 0x0f, 0x10, 0x10, 0x11, 0x10, 0x0a, 0x0c, 0x12, 0x13, 0x12, 0x10, 0x13,
      0x0f, 0x10, 0x10, 0x10, 0xff, 0xc2, 0x00, 0x0b, 0x08, 0x00, 0x10, 0x00, 0x10, 0x01, 0x01, 0x11, 0x00,
      0xff, 0xc4, 0x00, 0x15, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x91,
      0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x20, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x05, 0x02, 0x1f, 0xff,
      0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x20, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x06, 0x3f, 0x02, 0x1f, 0xff, 0xc4,
      0x00, 0x14, 0x10, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x20, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0x01, 0x3f, 0x21, 0x1f, 0xff, 0xda, 0x00,
      0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10, 0xff, 0x00, 0xff, 0xc4, 0x00, 0x14, 0x10, 0x01, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0xff, 0xda, 0x00,
      0x08, 0x01, 0x01, 0x00, 0x01, 0x3f, 0x10, 0x1f, 0xff, 0xd9,
  };
  for (std::size_t p = 2; p + 9 < jpeg.size(); ++p) {
    if (jpeg[p] == 0xff && jpeg[p + 1] == 0xc2) {
      jpeg[p + 5] = static_cast<std::uint8_t>(height >> 8);
      jpeg[p + 6] = static_cast<std::uint8_t>(height);
      jpeg[p + 7] = static_cast<std::uint8_t>(width >> 8);
      jpeg[p + 8] = static_cast<std::uint8_t>(width);
      break;
    }
  }
  return jpeg;
}

// An ILBM with vertical RLE (compression 2) and the given BODY.
Bytes VerticalRleIff(int width, int height, int planes, const Bytes& body) {
  Bytes b = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D', 0, 0, 0, 20};
  Put16(b, static_cast<unsigned>(width), true);
  Put16(b, static_cast<unsigned>(height), true);
  b.insert(b.end(), {0,   0,   0,   0,  static_cast<std::uint8_t>(planes), 0, 2, 0, 0, 0, 1, 1, 0, 0, 0, 0,
                     'B', 'O', 'D', 'Y'});
  Put32(b, static_cast<std::uint32_t>(body.size()), true);
  b.insert(b.end(), body.begin(), body.end());
  const auto size = static_cast<std::uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i)
    b[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  return b;
}

// A BMP with a 40-byte info header and the given colour table and pixels.
Bytes Bmp(int width, int height, int bits, std::uint32_t compression, const std::vector<QRgb>& palette,
          const Bytes& pixels) {
  Bytes b = {'B', 'M'};
  const auto offset = static_cast<std::uint32_t>(54 + 4 * palette.size());
  Put32(b, offset + static_cast<std::uint32_t>(pixels.size()));
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, static_cast<std::uint32_t>(width));
  Put32(b, static_cast<std::uint32_t>(height));
  Put16(b, 1);
  Put16(b, static_cast<unsigned>(bits));
  Put32(b, compression);
  Put32(b, static_cast<std::uint32_t>(pixels.size()));
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, static_cast<std::uint32_t>(palette.size()));
  Put32(b, 0);
  for (const QRgb c : palette)
    b.insert(b.end(), {static_cast<std::uint8_t>(qBlue(c)), static_cast<std::uint8_t>(qGreen(c)),
                       static_cast<std::uint8_t>(qRed(c)), 0});
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

int ToBitmap(const std::string& path) {
  BitmapPtr bitmap;
  return PictureToBitmap(path.c_str(), 0.5, bitmap, 1);
}

int Shown(const std::string& path) {
  DisplayRaster view;
  return DecodeDisplayRaster(path.c_str(), view, 1024);
}

// Each file on the conversion (PictureToPpm and PictureToBitmap) and the
// reduced display, in a child that may take 256 MB more than the test
// process: what the decoder would allocate first is more than that.
TEST(HostilePicture, SmallFilesAreRefusedBeforeTheMemoryTheyAskFor) {
  ScratchDir dir;
  QByteArray smallPng;
  {
    QBuffer buffer(&smallPng);
    buffer.open(QIODevice::WriteOnly);
    QImage two(2, 2, QImage::Format_RGB32);
    two.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(two.save(&buffer, "PNG"));
  }
  Bytes vdat;
  for (int plane = 0; plane < 4; ++plane)
    vdat.insert(vdat.end(), {'V', 'D', 'A', 'T', 0, 0, 0, 4, 0, 3, 0x7f, 0});
  const struct {
    const char* name;
    Bytes bytes;
    int converted;
    int shown;
  } cases[] = {
      // The directory says 16 x 16; the PNG inside says 30000 x 30000.
      {"inner.ico", Icon(16, Png(30000, 30000, 8, 6, 1)), kPictureTooLarge, kPictureTooLarge},
      {"small.ico", Icon(2, Bytes(smallPng.begin(), smallPng.end())), kPictureOk, kPictureOk},
      // 2 GB of coefficients for a picture of 1 GB.
      {"frame.jpg", ProgressiveJpeg(65500, 16000), kPictureTooLarge, kPictureTooLarge},
      {"valid.jpg", ProgressiveJpeg(16, 16), kPictureOk, kPictureOk},
      // 537 MB of plane for a body without VDAT chunks; 268 MB for four
      // chunks that hold nothing.
      {"novdat.iff", VerticalRleIff(65535, 65535, 1, {0, 0}), kPictureBadData, kPictureBadData},
      {"emptyvdat.iff", VerticalRleIff(65535, 8192, 4, vdat), kPictureBadData, kPictureBadData},
      // A 6500 x 6500 frame on a 0 x 0 screen, cut after its first code: a
      // canvas of 169 MB, mostly transparent, changed in place, not copied.
      {"frame.gif",
       {'G', 'I',  'F', '8', '9', 'a', 0,    0,    0,    0,    0x80, 0, 0, 0,    0,    0, 255, 255,
        255, 0x2c, 0,   0,   0,   0,   0x64, 0x19, 0x64, 0x19, 0,    2, 2, 0x44, 0x01, 0, 0x3b},
       kPictureOk,
       kPictureOk},
      // 800 MB at one bit a pixel, within the decode limit; its bitmap would
      // be 800 MB too, beyond the bitmap's limit. Only the display reads on.
      {"bilevel.png", Png(80000, 80000, 1, 0, 0), kPictureTooLarge, kPictureBadData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    test::WriteAll(path, c.bytes);
    EXPECT_EQ(InChild(256, [&] { return PictureToPpm(path.c_str(), "t:temp"); }), c.converted);
    EXPECT_EQ(InChild(256, [&] { return ToBitmap(path); }), c.converted);
    EXPECT_EQ(InChild(256, [&] { return Shown(path); }), c.shown);
  }
}

// 40 zTXt chunks of 7.9 MB each once inflated, in a 300 KB file around an
// 8 x 8 picture: the picture comes out as pngtopnm sees it, in a child that
// could not hold the text.
TEST(HostilePicture, CompressedTextCostsNoMemory) {
  if (!test::HaveProgram("pngtopnm")) GTEST_SKIP() << "pngtopnm is not installed";
  ScratchDir dir;
  Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  const Bytes inflated = Deflated(QByteArray(7900000, 'a'));
  text.insert(text.end(), inflated.begin(), inflated.end());
  const std::string path = dir.File("text.png");
  test::WriteAll(path, Png(8, 8, 8, 2, 8, std::vector<Bytes>(40, text)));
  test::Ppm reference;
  ASSERT_TRUE(test::ReferencePpm(QStringLiteral("pngtopnm ") + test::ShellQuoted(path), reference));
  const std::string out = dir.File("out.ppm");
  ASSERT_EQ(InChild(256, [&] { return PictureToPpm(path.c_str(), out.c_str()); }), kPictureOk);
  test::Ppm ppm;
  ASSERT_TRUE(test::ParsePpm(test::ReadAll(out), ppm));
  EXPECT_EQ(test::WorstDifference(ppm, reference), 0);
}

// RLE8 BMPs checked against the pixels their bodies hold (palette entry i is
// (i, 255 - i, i / 2)), rows their bodies never reach white: one that uses
// few indices, one that uses all 256 (no index is left to mark the gaps in
// a single decoding), and a 16000 x 16000 one that ends at once, in a child
// that can hold its picture once but not twice.
TEST(HostilePicture, RleBmpsGiveTheirRowsAndWhiteBeyondThem) {
  ScratchDir dir;
  std::vector<QRgb> palette;
  for (int i = 0; i < 256; ++i) palette.push_back(qRgb(i, 255 - i, i / 2));
  const auto rle = [&palette](int width, int height, const std::vector<int>& bottomRow) {
    Bytes body;
    for (const int index : bottomRow) body.insert(body.end(), {1, static_cast<std::uint8_t>(index)});
    body.insert(body.end(), {0, 0, 0, 1});  // end of line, end of bitmap
    return Bmp(width, height, 8, 1, palette, body);
  };
  std::vector<int> few = {7, 7, 9, 200};
  std::vector<int> all;
  for (int i = 0; i < 256; ++i) all.push_back((i * 7) % 256);
  const struct {
    const char* name;
    int width;
    std::vector<int> row;
  } cases[] = {{"few.bmp", 4, few}, {"all.bmp", 256, all}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File(c.name);
    test::WriteAll(path, rle(c.width, 3, c.row));
    ASSERT_EQ(PictureToPpm(path.c_str(), dir.File("out.ppm").c_str()), kPictureOk);
    test::Ppm ppm;
    ASSERT_TRUE(test::ParsePpm(test::ReadAll(dir.File("out.ppm")), ppm));
    ASSERT_EQ(ppm.width, c.width);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const QRgb want = y == 2 ? palette[static_cast<std::size_t>(c.row[static_cast<std::size_t>(x)])]
                                 : qRgb(255, 255, 255);
        const std::uint8_t* p = ppm.At(x, y);
        ASSERT_EQ(qRgb(p[0], p[1], p[2]), want) << x << ", " << y;
      }
    }
  }

  const std::string big = dir.File("big.bmp");
  Bytes endOnly = Bmp(16000, 16000, 8, 1, palette, {0, 1});
  test::WriteAll(big, endOnly);
  EXPECT_EQ(InChild(400,
                    [&] {
                      BitmapPtr bitmap;
                      const int code = PictureToBitmap(big.c_str(), 0.5, bitmap, 1);
                      if (code != kPictureOk) return code;
                      const std::size_t words =
                          static_cast<std::size_t>(bitmap->dy) * static_cast<std::size_t>(bitmap->h);
                      for (std::size_t i = 0; i < words; ++i) {
                        if (bitmap->map[i] != 0) return -2;  // a pixel the body never wrote came out black
                      }
                      return bitmap->w == 16000 && bitmap->h == 16000 ? kPictureOk : -3;
                    }),
            kPictureOk);
}

// A stored 1, 4 or 8-bit BMP cut after its third row, bottom-up and
// top-down: the rows it holds have their palette colours (palette entry i
// is (i, 128, 255 - i)), the others are white.
TEST(HostilePicture, CutIndexedBmpsKeepTheRowsTheyHold) {
  ScratchDir dir;
  constexpr int kWidth = 5;
  constexpr int kHeight = 6;
  constexpr int kHeld = 3;
  for (const int bits : {1, 4, 8}) {
    for (const bool topDown : {false, true}) {
      SCOPED_TRACE(std::to_string(bits) + (topDown ? " bits, top-down" : " bits, bottom-up"));
      std::vector<QRgb> palette;
      for (int i = 0; i < (1 << bits); ++i) palette.push_back(qRgb(i, 128, 255 - i));
      const auto index = [bits](int fileRow, int x) { return (fileRow * 3 + x + 1) % (1 << bits); };
      const int rowBytes = (kWidth * bits + 31) / 32 * 4;
      Bytes pixels;
      for (int r = 0; r < kHeld; ++r) {
        Bytes row(static_cast<std::size_t>(rowBytes), 0);
        for (int x = 0; x < kWidth; ++x) {
          const int bit = x * bits;
          row[static_cast<std::size_t>(bit / 8)] |=
              static_cast<std::uint8_t>(index(r, x) << (8 - bits - bit % 8));
        }
        pixels.insert(pixels.end(), row.begin(), row.end());
      }
      pixels.push_back(0x5a);  // the first byte of the fourth row
      Bytes file = Bmp(kWidth, topDown ? -kHeight : kHeight, bits, 0, palette, pixels);
      const std::string path = dir.File("cut.bmp");
      test::WriteAll(path, file);
      ASSERT_EQ(PictureToPpm(path.c_str(), dir.File("out.ppm").c_str()), kPictureOk);
      test::Ppm ppm;
      ASSERT_TRUE(test::ParsePpm(test::ReadAll(dir.File("out.ppm")), ppm));
      ASSERT_EQ(ppm.height, kHeight);
      for (int y = 0; y < kHeight; ++y) {
        const int fileRow = topDown ? y : kHeight - 1 - y;
        for (int x = 0; x < kWidth; ++x) {
          const QRgb want =
              fileRow < kHeld ? palette[static_cast<std::size_t>(index(fileRow, x))] : qRgb(255, 255, 255);
          const std::uint8_t* p = ppm.At(x, y);
          ASSERT_EQ(qRgb(p[0], p[1], p[2]), want) << x << ", " << y;
        }
      }
    }
  }
}

// A reference bitmap: netpbm's reading of the file, as a PBM read by ReadBitmap.
BitmapPtr NetpbmBitmap(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return nullptr;
  BitmapPtr bitmap;
  const int code = ReadBitmap(pipe, 0.5, bitmap);
  ::pclose(pipe);
  return code == kReadOk ? std::move(bitmap) : nullptr;
}

bool SameBitmap(const potrace_bitmap_t& a, const potrace_bitmap_t& b) {
  return a.w == b.w && a.h == b.h && a.dy == b.dy &&
         std::memcmp(a.map, b.map,
                     static_cast<std::size_t>(a.dy) * static_cast<std::size_t>(a.h) * sizeof(potrace_word)) ==
             0;
}

// 70000 x 4000 one-bit BMPs (beyond Qt's 16384 x 16384 pixels), both row
// orders, each row its own pattern: the same bitmap as bmptopnm gives.
TEST(HostilePicture, BmpsBeyond16384SquaredDecodeAsNetpbmReadsThem) {
  if (!test::HaveProgram("bmptopnm")) GTEST_SKIP() << "bmptopnm is not installed";
  ScratchDir dir;
  constexpr int kWidth = 70000;
  constexpr int kHeight = 4000;
  constexpr int kRowBytes = (kWidth + 31) / 32 * 4;
  for (const bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    Bytes pixels(static_cast<std::size_t>(kRowBytes) * kHeight);
    for (int r = 0; r < kHeight; ++r) {
      for (int j = 0; j < kWidth / 8; ++j) {
        pixels[static_cast<std::size_t>(r) * kRowBytes + static_cast<std::size_t>(j)] =
            static_cast<std::uint8_t>((r * 37 + j * (r % 5 + 1)) >> (r % 3));
      }
    }
    const std::string path = dir.File("big.bmp");
    test::WriteAll(
        path, Bmp(kWidth, topDown ? -kHeight : kHeight, 1, 0, {qRgb(0, 0, 0), qRgb(255, 255, 255)}, pixels));
    const BitmapPtr reference =
        NetpbmBitmap("bmptopnm " + test::ShellQuoted(path).toStdString() + " 2>/dev/null");
    ASSERT_NE(reference, nullptr);
    BitmapPtr bitmap;
    ASSERT_EQ(PictureToBitmap(path.c_str(), 0.5, bitmap, 2), kPictureOk);
    EXPECT_TRUE(SameBitmap(*bitmap, *reference));
  }
}

// Plain PBMs as netpbm writes and reads them: digits need no blanks between
// them, comments may stand between them. The conversion gives what pnmtopnm
// reads.
TEST(HostilePicture, PlainPbmDigitsNeedNoBlanks) {
  if (!test::HaveProgram("pnmtopnm")) GTEST_SKIP() << "netpbm is not installed";
  ScratchDir dir;
  for (const char* text :
       {"P1 3 2 101 010", "P1\n3 2\n1 0 1\n0 1 0\n", "P1 # made\n4 3 1#a\n011 0 1 1 0 0 0 1 1 1\n",
        "P1\n17 2\n10110011100011110\n01001100011100001\n"}) {
    SCOPED_TRACE(text);
    const std::string path = dir.File("plain.pbm");
    test::WriteAll(path, std::string(text));
    test::Ppm reference;
    ASSERT_TRUE(test::ReferencePpm(QStringLiteral("pnmtopnm ") + test::ShellQuoted(path), reference));
    ASSERT_EQ(PictureToPpm(path.c_str(), dir.File("out.ppm").c_str()), kPictureOk);
    test::Ppm ppm;
    ASSERT_TRUE(test::ParsePpm(test::ReadAll(dir.File("out.ppm")), ppm));
    EXPECT_EQ(test::WorstDifference(ppm, reference), 0);
  }
  // Cut short: damaged, as before.
  test::WriteAll(dir.File("cut.pbm"), std::string("P1 3 2 101 01"));
  EXPECT_EQ(PictureToPpm(dir.File("cut.pbm").c_str(), dir.File("out.ppm").c_str()), kPictureBadData);
}

}  // namespace
}  // namespace quillform
