// SPDX-License-Identifier: GPL-3.0-or-later
// Damaged, cut, odd and very large inputs through both decoding paths: what
// a decoder does not deliver is white in the conversion and 0, 0, 0, 0 in
// the display, the same on every run whatever the heap held; names are
// taken byte for byte; anything but a regular file is refused at once; every
// refusal by size says so.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "PictureTestUtil.h"
#include "picture/Decoders.h"
#include "picture/DisplayRaster.h"
#include "picture/PictureResult.h"
#include "picture/PictureToPpm.h"

namespace quillform {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::ScratchDir;

// Fresh allocations hold ~fill and freed memory fill (glibc), so anything
// read from memory nobody wrote differs between two runs with two fills.
class DirtyHeap {
 public:
  explicit DirtyHeap(int fill) { mallopt(M_PERTURB, fill); }
  ~DirtyHeap() { mallopt(M_PERTURB, 0); }
  DirtyHeap(const DirtyHeap&) = delete;
  DirtyHeap& operator=(const DirtyHeap&) = delete;
};

// Litters the heap with freed blocks of the fill, of the sizes decoders ask.
void Litter(int fill) {
  std::vector<void*> blocks;
  for (std::size_t size : {64U, 4096U, 65536U, 1U << 20}) {
    void* p = std::malloc(size);
    std::memset(p, fill, size);
    blocks.push_back(p);
  }
  for (void* p : blocks) std::free(p);
}

Bytes ConvertWithHeap(const std::string& source, const std::string& out, int fill) {
  DirtyHeap heap(fill);
  Litter(fill);
  EXPECT_EQ(PictureToPpm(source.c_str(), out.c_str()), kPictureOk);
  return test::ReadAll(out);
}

Bytes DisplayWithHeap(const std::string& source, int fill) {
  DirtyHeap heap(fill);
  Litter(fill);
  DisplayRaster view;
  EXPECT_EQ(DecodeDisplayRaster(source.c_str(), view), kPictureOk);
  return view.empty() ? Bytes() : Bytes(view.pixels.get(), view.pixels.get() + view.sizeBytes());
}

bool IsWhite(const test::Ppm& ppm, int x, int y) {
  const std::uint8_t* p = ppm.At(x, y);
  return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

std::string CutCopy(const ScratchDir& dir, const fs::path& file, std::size_t bytes, const char* name) {
  Bytes data = test::ReadAll(file.string());
  data.resize(std::min(bytes, data.size()));
  test::WriteAll(dir.File(name), data);
  return dir.File(name);
}

// A stored 24-bit BMP cut inside its rows: the rows it holds are the
// picture's (netpbm reading the whole file says what they are), the rows it
// lacks are white, and the display shows them as 0, 0, 0, 0.
TEST(DamagedPicture, CutBmpIsWhiteWhereItEndsAndTheSameOnEveryRun) {
  QF_REQUIRE_CORPUS("bmp");
  if (!test::HaveProgram("bmptopnm")) GTEST_SKIP() << "bmptopnm is not installed";
  ScratchDir dir;
  const fs::path whole = test::CorpusDir("bmp") / "g" / "rgb24.bmp";
  const std::string cut = CutCopy(dir, whole, 12315, "cut.bmp");
  test::Ppm reference;
  ASSERT_TRUE(test::ReferencePpm(QStringLiteral("bmptopnm ") + test::ShellQuoted(whole.string()), reference));

  const Bytes first = ConvertWithHeap(cut, dir.File("a.ppm"), 0x55);
  const Bytes second = ConvertWithHeap(cut, dir.File("b.ppm"), 0xaa);
  EXPECT_EQ(first, second);
  test::Ppm ppm;
  ASSERT_TRUE(test::ParsePpm(first, ppm));
  ASSERT_EQ(ppm.width, reference.width);
  ASSERT_EQ(ppm.height, reference.height);
  // Rows run bottom-up: 12,261 bytes of rows of 384 hold the bottom 31.
  const int held = (12315 - 54) / 384;
  for (int y = 0; y < ppm.height; ++y) {
    for (int x = 0; x < ppm.width; ++x) {
      if (y >= ppm.height - held) {
        ASSERT_EQ(Bytes(ppm.At(x, y), ppm.At(x, y) + 3), Bytes(reference.At(x, y), reference.At(x, y) + 3))
            << x << ", " << y;
      } else if (y < ppm.height - held - 1) {
        ASSERT_TRUE(IsWhite(ppm, x, y)) << x << ", " << y;
      }
    }
  }

  const Bytes shown = DisplayWithHeap(cut, 0x55);
  EXPECT_EQ(shown, DisplayWithHeap(cut, 0xaa));
  ASSERT_EQ(shown.size(), 4U * static_cast<std::size_t>(ppm.width) * static_cast<std::size_t>(ppm.height));
  EXPECT_EQ(Bytes(shown.begin(), shown.begin() + 4), Bytes(4, 0));  // top left: never delivered
  const std::size_t last = shown.size() - 4;                        // bottom right: the picture's
  EXPECT_EQ(shown[last], 255);
  EXPECT_EQ(shown[last + 1], reference.At(ppm.width - 1, ppm.height - 1)[0]);
}

// RLE bodies that break off, skip pixels or run out; a stored one-bit file
// cut short. Each converts and shows the same whatever the heap held, and
// the two paths agree: a pixel the display shows as 0, 0, 0, 0 (never
// delivered) is white in the conversion, every other one the same colour.
TEST(DamagedPicture, BrokenBmpsAreDeterministicAndTheGapsAgreeInBothPaths) {
  QF_REQUIRE_CORPUS("bmp");
  ScratchDir dir;
  const struct {
    const char* file;
    bool hasGaps;
  } cases[] = {
      {"b/badrle.bmp", false},     {"b/badrle4.bmp", false},   {"b/shortfile.bmp", true},
      {"q/pal8rlecut.bmp", true},  {"q/pal4rlecut.bmp", true}, {"q/pal4rletrns.bmp", true},
      {"q/pal8rletrns.bmp", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = (test::CorpusDir("bmp") / c.file).string();
    const Bytes first = ConvertWithHeap(file, dir.File("a.ppm"), 0x55);
    EXPECT_EQ(first, ConvertWithHeap(file, dir.File("b.ppm"), 0xaa));
    const Bytes shown = DisplayWithHeap(file, 0x55);
    EXPECT_EQ(shown, DisplayWithHeap(file, 0xaa));
    test::Ppm ppm;
    ASSERT_TRUE(test::ParsePpm(first, ppm));
    ASSERT_EQ(shown.size(), 4U * ppm.pixels.size() / 3);
    int gaps = 0;
    for (int y = 0; y < ppm.height; ++y) {
      for (int x = 0; x < ppm.width; ++x) {
        const std::uint8_t* argb = shown.data() + 4 * (static_cast<std::size_t>(y) * ppm.width + x);
        if (argb[0] == 0) {
          ASSERT_EQ(Bytes(argb, argb + 4), Bytes(4, 0)) << x << ", " << y;
          ASSERT_TRUE(IsWhite(ppm, x, y)) << x << ", " << y;
          ++gaps;
        } else {
          ASSERT_EQ(argb[0], 255);
          ASSERT_EQ(Bytes(argb + 1, argb + 4), Bytes(ppm.At(x, y), ppm.At(x, y) + 3)) << x << ", " << y;
        }
      }
    }
    if (c.hasGaps) {
      EXPECT_GT(gaps, 0);
    }
  }
}

// A GIF cut inside its image data: the rows it never reaches are white
// (background), not black, and the rows it holds are the expected frame's.
TEST(DamagedPicture, CutGifIsWhiteWhereItEnds) {
  QF_REQUIRE_CORPUS("gif");
  if (!test::HaveProgram("pngtopnm")) GTEST_SKIP() << "pngtopnm is not installed";
  ScratchDir dir;
  const fs::path gif = test::CorpusDir("gif") / "static_nontransparent.gif";
  const fs::path frame = test::CorpusDir("gif") / "frames" / "static_nontransparent.png";
  test::Ppm reference;
  ASSERT_TRUE(test::ReferencePpm(QStringLiteral("pngtopnm ") + test::ShellQuoted(frame.string()), reference));
  const std::string cut = CutCopy(dir, gif, fs::file_size(gif) * 2 / 3, "cut.gif");
  const Bytes first = ConvertWithHeap(cut, dir.File("a.ppm"), 0x55);
  EXPECT_EQ(first, ConvertWithHeap(cut, dir.File("b.ppm"), 0xaa));
  test::Ppm ppm;
  ASSERT_TRUE(test::ParsePpm(first, ppm));
  ASSERT_EQ(ppm.width, reference.width);
  ASSERT_EQ(ppm.height, reference.height);
  int white = 0;
  for (int y = 0; y < ppm.height; ++y) {
    for (int x = 0; x < ppm.width; ++x) {
      const bool same = std::equal(ppm.At(x, y), ppm.At(x, y) + 3, reference.At(x, y));
      ASSERT_TRUE(same || IsWhite(ppm, x, y)) << x << ", " << y;
      if (!same) ++white;
    }
  }
  EXPECT_GT(white, ppm.width);  // at least the last row is missing
  for (int x = 0; x < ppm.width; ++x) EXPECT_TRUE(IsWhite(ppm, x, ppm.height - 1));
}

TEST(DamagedPicture, NamesAreOpenedByTheirBytesAndOnlyRegularFilesAreRead) {
  ScratchDir dir;
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(qRgb(1, 2, 3));
  ASSERT_TRUE(image.save(QString::fromStdString(dir.File("plain.png"))));
  // "caf\xe9.png": Latin-1, not UTF-8.
  const std::string latin1 = dir.File("caf\xe9.png");
  fs::copy_file(dir.File("plain.png"), latin1);
  ASSERT_EQ(PictureToPpm(latin1.c_str(), dir.File("out.ppm").c_str()), kPictureOk);
  test::Ppm ppm;
  ASSERT_TRUE(test::ParsePpm(test::ReadAll(dir.File("out.ppm")), ppm));
  EXPECT_EQ(ppm.width, 3);
  EXPECT_EQ(Bytes(ppm.At(2, 1), ppm.At(2, 1) + 3), (Bytes{1, 2, 3}));
  DisplayRaster view;
  EXPECT_EQ(DecodeDisplayRaster(latin1.c_str(), view), kPictureOk);
  EXPECT_EQ(view.width, 3);

  // A FIFO would block a reader forever; a folder is no picture either.
  ASSERT_EQ(::mkfifo(dir.File("fifo.png").c_str(), 0600), 0);
  fs::create_directory(dir.path() / "folder.png");
  for (const char* name : {"fifo.png", "folder.png"}) {
    SCOPED_TRACE(name);
    test::WriteAll(dir.File("dest.ppm"), std::string("earlier"));
    EXPECT_EQ(PictureToPpm(dir.File(name).c_str(), dir.File("dest.ppm").c_str()), kPictureNotAFile);
    EXPECT_EQ(test::ReadAll(dir.File("dest.ppm")), Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(DecodeDisplayRaster(dir.File(name).c_str(), view), kPictureNotAFile);
    EXPECT_EQ(view.width, 3);
  }
}

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t crc = 0xffffffffU;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

Bytes Be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Every refusal by size is kPictureTooLarge, in both paths, before anything
// of the picture's size is allocated.
TEST(DamagedPicture, EveryRefusalBySizeIsTooLarge) {
  ScratchDir dir;
  // A one-bit PNG of 100000 x 100000 (1.2 GB at one bit a pixel); the file
  // ends after its header.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {100000U, 100000U}) {
    const Bytes b = Be32(v);
    png.insert(png.end(), b.begin(), b.end());
  }
  png.insert(png.end(), {1, 0, 0, 0, 0});
  const Bytes crc = Be32(Crc32(png.data() + 12, png.size() - 12));
  png.insert(png.end(), crc.begin(), crc.end());
  test::WriteAll(dir.File("huge.png"), png);
  // A 1 x 1 GIF frame on a 17000 x 16000 canvas, which the decoder allocates
  // at 32 bits a pixel although the reader reports the frame's size.
  const Bytes gif = {'G',  'I', 'F',  '8',  '9', 'a', 0x68, 0x42, 0x80, 0x3e,
                     0x80, 0,   0,    0,    0,   0,   255,  255,  255,      // two colours
                     0x2c, 0,   0,    0,    0,   1,   0,    1,    0,    0,  // the 1 x 1 frame
                     2,    2,   0x44, 0x01, 0,   0x3b};
  test::WriteAll(dir.File("canvas.gif"), gif);
  // Exactly 16384 x 16384, the GIF decoder's own refusal: too large, not
  // damaged.
  Bytes square = gif;
  square[6] = 0x00;
  square[7] = 0x40;
  square[8] = 0x00;
  square[9] = 0x40;
  test::WriteAll(dir.File("square.gif"), square);
  // An IFF header asking for 65535 x 65535 deep pixels.
  const Bytes iff = {'F', 'O', 'R', 'M', 0,    0,    0,    40,   'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D',
                     0,   0,   0,   20,  0xff, 0xff, 0xff, 0xff, 0,   0,   0,   0,   32,  0,   0,   0,
                     0,   0,   1,   1,   0,    0,    0,    0,    'B', 'O', 'D', 'Y', 0,   0,   0,   0};
  test::WriteAll(dir.File("huge.iff"), iff);
  for (const char* name : {"huge.png", "canvas.gif", "square.gif", "huge.iff"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(PictureToPpm(dir.File(name).c_str(), dir.File("out.ppm").c_str()), kPictureTooLarge);
    DisplayRaster view;
    EXPECT_EQ(DecodeDisplayRaster(dir.File(name).c_str(), view), kPictureTooLarge);
    EXPECT_EQ(DecodeDisplayRaster(dir.File(name).c_str(), view, 1000), kPictureTooLarge);
  }
}

// A 20000 x 20000 bilevel scan (50 MB at one bit a pixel) opens: Qt's own
// limit counts it at 32 bits a pixel. Its full-size display raster would be
// 1.6 GB and is refused as too large; as a preview it shows.
TEST(DamagedPicture, BilevelScanBeyond16384SquaredOpens) {
  if (!test::HaveProgram("pbmmake") || !test::HaveProgram("pnmtopng"))
    GTEST_SKIP() << "netpbm is not installed";
  ScratchDir dir;
  const std::string scan = dir.File("scan.png");
  ASSERT_EQ(test::Run(QStringLiteral("sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("pbmmake -white 20000 20000 | pnmtopng > ") + test::ShellQuoted(scan)}),
            0);
  QImage image;
  ASSERT_EQ(ReadPicture(scan.c_str(), image, 0), kPictureOk);
  EXPECT_EQ(image.width(), 20000);
  EXPECT_EQ(image.height(), 20000);
  EXPECT_EQ(image.depth(), 1);

  DisplayRaster view;
  EXPECT_EQ(DecodeDisplayRaster(scan.c_str(), view), kPictureTooLarge);
  EXPECT_TRUE(view.empty());
  ASSERT_EQ(DecodeDisplayRaster(scan.c_str(), view, 1000), kPictureOk);
  EXPECT_EQ(view.width, 1000);
  EXPECT_EQ(view.height, 1000);
  EXPECT_EQ(view.source_width, 20000);
  EXPECT_EQ(view.source_height, 20000);
  EXPECT_EQ(std::count(view.pixels.get(), view.pixels.get() + view.sizeBytes(), 255),
            static_cast<std::ptrdiff_t>(view.sizeBytes()));
}

// Kinds of picture nobody here decodes say so, not "damaged"; a tiny IFF
// that claims a huge picture is refused as damaged before it is filled.
TEST(DamagedPicture, UnsupportedKindsAreNotCalledDamaged) {
  ScratchDir dir;
  const auto iff = [](int width, int height, int planes, const Bytes& rest) {
    Bytes b = {'F',
               'O',
               'R',
               'M',
               0,
               0,
               0,
               0,
               'I',
               'L',
               'B',
               'M',
               'B',
               'M',
               'H',
               'D',
               0,
               0,
               0,
               20,
               static_cast<std::uint8_t>(width >> 8),
               static_cast<std::uint8_t>(width),
               static_cast<std::uint8_t>(height >> 8),
               static_cast<std::uint8_t>(height),
               0,
               0,
               0,
               0,
               static_cast<std::uint8_t>(planes),
               0,
               1,
               0,
               0,
               0,
               1,
               1,
               0,
               0,
               0,
               0};
    for (const std::uint8_t byte : rest) b.push_back(byte);
    const auto size = static_cast<std::uint32_t>(b.size() - 8);
    b[4] = static_cast<std::uint8_t>(size >> 24);
    b[5] = static_cast<std::uint8_t>(size >> 16);
    b[6] = static_cast<std::uint8_t>(size >> 8);
    b[7] = static_cast<std::uint8_t>(size);
    return b;
  };
  test::WriteAll(dir.File("colours.iff"),
                 iff(4, 4, 0, {'C', 'M', 'A', 'P', 0, 0, 0, 6, 0, 0, 0, 255, 255, 255}));
  test::WriteAll(dir.File("direct.iff"), iff(4, 4, 16, {'B', 'O', 'D', 'Y', 0, 0, 0, 2, 0, 0}));
  test::WriteAll(dir.File("forged.iff"), iff(65535, 8192, 4, {'B', 'O', 'D', 'Y', 0, 0, 0, 2, 0x81, 0}));
  const struct {
    const char* name;
    int code;
    int displayCode;  // a full-size raster of 65535 x 8192 is too large in itself
  } cases[] = {{"colours.iff", kPictureNotSupported, kPictureNotSupported},
               {"direct.iff", kPictureNotSupported, kPictureNotSupported},
               {"forged.iff", kPictureBadData, kPictureTooLarge}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PictureToPpm(dir.File(c.name).c_str(), dir.File("out.ppm").c_str()), c.code);
    DisplayRaster view;
    EXPECT_EQ(DecodeDisplayRaster(dir.File(c.name).c_str(), view), c.displayCode);
    EXPECT_EQ(DecodeDisplayRaster(dir.File(c.name).c_str(), view, 1024), c.code);
  }
  EXPECT_STRNE(PictureResultText(kPictureNotSupported), PictureResultText(kPictureBadData));
}

// Several threads decoding at once (a batch tool does) get exactly what one
// thread gets: nothing per picture is process-wide.
TEST(DamagedPicture, ThreadsDecodingAtOnceGetTheSamePictures) {
  QF_REQUIRE_CORPUS("png");
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(test::CorpusDir("png"))) {
    if (entry.path().extension() == ".png") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<QImage> alone(files.size());
  std::vector<int> codes(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) codes[i] = ReadPicture(files[i].c_str(), alone[i], 0);
  std::vector<std::vector<QImage>> together(4, std::vector<QImage>(files.size()));
  std::vector<std::vector<int>> togetherCodes(4, std::vector<int>(files.size()));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t k = 0; k < files.size(); ++k) {
        const std::size_t i = (k + t * 7) % files.size();
        togetherCodes[t][i] = ReadPicture(files[i].c_str(), together[t][i], 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < 4; ++t) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      SCOPED_TRACE(files[i]);
      EXPECT_EQ(togetherCodes[t][i], codes[i]);
      EXPECT_TRUE(together[t][i] == alone[i]);
    }
  }
}

}  // namespace
}  // namespace quillform
