// SPDX-License-Identifier: GPL-3.0-or-later
// The streamed PNG road against the decoders' road (Qt's PNG decoder, the
// rows over white, the bitmap sink): every file it takes gives the same
// bitmap, word for word; every file it leaves comes back untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "PictureTestUtil.h"
#include "bitmap/Bitmap.h"
#include "picture/DecoderMessages.h"
#include "picture/Decoders.h"
#include "picture/PictureResult.h"
#include "picture/PictureToBitmap.h"
#include "picture/PngRows.h"
#include "support/BrokenPng.h"

namespace quillform {
namespace {

namespace fs = std::filesystem;
using test::PngChunk;
using test::PutBe32;

// Both ends of the range are in the list, so a level of exactly 0 or 1 is compared as well.
// TakenAndSame runs each value with and without inversion, ten streams for one file.
constexpr double kThresholds[] = {0.0, 0.1, 0.5, 0.9, 1.0};

// The decoders' bitmap.
int Reference(const std::string& path, double threshold, bool invert, BitmapPtr& out) {
  BitmapSettings settings;
  settings.threshold = threshold;
  // DecodeToBitmap reports the level it used here. The threshold is fixed by the caller, so the
  // value is dropped.
  double level = 0;
  // Leaves before the inversion below, which dereferences out and so needs a bitmap that was
  // really made.
  if (const int code = DecodeToBitmap(path.c_str(), settings, out, level); code != kPictureOk) return code;
  // The reference is inverted as a finished bitmap, while the streamed road gets invert as an
  // argument. Comparing the two therefore checks the road's own handling of inversion.
  if (invert) InvertBitmap(*out);
  return kPictureOk;
}

// Rows [first, end) of the map, counted from the map's bottom, the same in both.
::testing::AssertionResult SameRows(const potrace_bitmap_t& a, const potrace_bitmap_t& b, int first,
                                    int end) {
  // Has to come first: the loops below use a's dy and one shared offset for both maps, so with
  // differing shapes they would read the wrong words or run past the smaller map.
  if (a.w != b.w || a.h != b.h || a.dy != b.dy) {
    return ::testing::AssertionFailure()
           << a.w << "x" << a.h << " dy " << a.dy << " against " << b.w << "x" << b.h << " dy " << b.dy;
  }
  for (int y = first; y < end; ++y) {
    // Compares whole words, so bits to the right of the last pixel count too. With 64-bit words, a
    // picture 65 wide has 63 such bits in its second word, and a stray one fails the comparison.
    for (int i = 0; i < a.dy; ++i) {
      // Widened before the multiplication, so that the offset into a large map is not computed in
      // int.
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * a.dy + i;
      if (a.map[at] != b.map[at]) {
        // std::hex comes after y and i, so the position is printed in decimal and only the two
        // words in hex.
        return ::testing::AssertionFailure() << "map row " << y << " word " << i << ": " << std::hex
                                             << a.map[at] << " against " << b.map[at];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Hears the watcher's calls, and at each Written checks that the rows it
// names already hold the reference's words (which counts only for a file
// the road finishes).
class RecordingWatcher final : public RowWatcher {
 public:
  // Without an expected bitmap the watcher checks just the order and growth of the calls. The
  // pointer is not owned, so the bitmap must outlive the watcher.
  explicit RecordingWatcher(const potrace_bitmap_t* expected = nullptr) : expected_(expected) {}
  void Begin(const potrace_bitmap_t& bitmap) override {
    ++begun;
    // Kept for the later Written calls, which read the rows through it. The bitmap given to Begin
    // must therefore stay in place until the last of them.
    bitmap_ = &bitmap;
    bool white = true;
    // Walks all h * dy words, padding included. A zero word is white, and this holds for inverted
    // runs as well, since the watcher makes no difference between them.
    for (std::ptrdiff_t i = 0; i < static_cast<std::ptrdiff_t>(bitmap.h) * bitmap.dy; ++i)
      white &= bitmap.map[i] == 0;
    EXPECT_TRUE(white) << "Begin before the bitmap is all white";
  }
  void Written(int rows) override {
    EXPECT_EQ(begun, 1);
    EXPECT_EQ(failed, 0);
    // The count must rise strictly: a first call with 0 fails, and so does a repeated count.
    EXPECT_GT(rows, written.empty() ? 0 : written.back()) << "counts grow";
    written.push_back(rows);
    // Once a mismatch is found no more rows are compared, so the message keeps the earliest one.
    // It is only stored here; TakenAndSame turns it into a failure if the road goes on to finish
    // the file.
    if (expected_ != nullptr && bitmap_ != nullptr && rowsMatched) {
      // The count runs from the picture's top while the map is stored from the bottom. With h = 7
      // and rows = 3, the rows compared are map rows 4 to 6. Each call starts again from the top
      // row, so a change to a row named earlier is noticed too.
      const ::testing::AssertionResult same = SameRows(*bitmap_, *expected_, bitmap_->h - rows, bitmap_->h);
      if (!same) {
        rowsMatched = false;
        mismatch = "after Written(" + std::to_string(rows) + "): " + same.message();
      }
    }
  }
  void Failed() override {
    // A failure may be reported only after Begin; a file turned down before that must pass in
    // silence.
    EXPECT_EQ(begun, 1);
    ++failed;
  }

  int begun = 0;
  int failed = 0;
  // Running totals as they were heard, not the size of each batch.
  std::vector<int> written;
  bool rowsMatched = true;  // what each Written named was already the reference's
  std::string mismatch;

 private:
  const potrace_bitmap_t* expected_;
  const potrace_bitmap_t* bitmap_ = nullptr;
};

// Streams path and, when the road takes it, compares it with the
// decoders' bitmap at every threshold, inverted and not, and checks what the
// watcher heard. A file taken is one the decoders read without a word (what
// they say is shown to the user, so it must not be lost). Returns whether
// the road took it.
bool TakenAndSame(const std::string& path) {
  // Becomes true if at least one of the ten runs took the file. A false result thus means that all
  // ten left it.
  bool taken = false;
  for (const double threshold : kThresholds) {
    for (const bool invert : {false, true}) {
      SCOPED_TRACE(testing::Message() << "threshold " << threshold << (invert ? " inverted" : ""));
      BitmapPtr expected;
      // Must stand ahead of the Reference call: nothing is handed to it, so it can hold only what
      // is said while it exists.
      DecoderMessages said;
      const int code = Reference(path, threshold, invert, expected);
      // If Reference failed and left expected null, the watcher skips the comparison of words and
      // the checks below decide.
      RecordingWatcher watcher(expected.get());
      BitmapPtr streamed;
      const bool took = StreamPngToBitmap(path.c_str(), threshold, invert, streamed, &watcher);
      taken |= took;
      if (!took) {
        EXPECT_EQ(streamed, nullptr);
        // Either the road gave up before Begin and both counts are 0, or it gave up afterwards and
        // both are 1.
        EXPECT_EQ(watcher.failed, watcher.begun);
        continue;
      }
      EXPECT_EQ(code, kPictureOk) << "taken, but the decoders refuse it";
      EXPECT_TRUE(said.empty()) << "taken, but the decoders say: " << said.Summary();
      // The mismatch of codes is already recorded above; without a reference bitmap the checks
      // below would have nothing to dereference.
      if (code != kPictureOk) continue;
      EXPECT_TRUE(SameRows(*streamed, *expected, 0, expected->h));
      EXPECT_TRUE(watcher.rowsMatched) << watcher.mismatch;
      EXPECT_EQ(watcher.begun, 1);
      EXPECT_EQ(watcher.failed, 0);
      // No Written call at all counts as 0, so a taken file that never reported its rows fails
      // here.
      EXPECT_EQ(watcher.written.empty() ? 0 : watcher.written.back(), expected->h)
          << "the last count is the height";
    }
  }
  return taken;
}

// ---- PNG files written byte by byte ----

std::string Ihdr(int width, int height, int depth, int colourType, int interlace = 0) {
  std::string ihdr;
  PutBe32(ihdr, static_cast<std::uint32_t>(width));
  PutBe32(ihdr, static_cast<std::uint32_t>(height));
  // The braces build a string of exactly five characters, zeros included. With the two 4-byte
  // numbers this gives the 13 bytes an IHDR holds; the two fixed zeros are the compression and
  // filter methods.
  ihdr += std::string{static_cast<char>(depth), static_cast<char>(colourType), 0, 0,
                      static_cast<char>(interlace)};
  return PngChunk("IHDR", ihdr);
}

// Joins the parts in file order without checking them against each other. The raw bytes need not
// fit the header's size, which lets callers build files that contradict themselves. PLTE and tRNS
// belong in beforeIdat, as PNG wants them ahead of the pixels.
std::string Png(const std::string& ihdr, const std::string& beforeIdat, const std::string& raw,
                const std::string& afterIdat = {}) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + ihdr + beforeIdat + PngChunk("IDAT", test::ZlibStored(raw)) +
         afterIdat + PngChunk("IEND", "");
}

// The colour types are PNG's own numbers: 0 grey, 2 RGB, 3 palette, 4 grey with alpha, 6 RGB with
// alpha.
struct Kind {
  const char* name;
  int colourType;
  int depth;
  int paletteSize;  // palette: entries in PLTE; negative: that many, the indices over all 256
  int alphaCount;   // palette: entries in tRNS
};

// Samples stored per pixel. Grey and palette both fall to the default, a palette pixel being a
// single index.
int Channels(int colourType) {
  switch (colourType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

// A picture of the kind with samples spread over their whole range
// (a few pixels fully transparent, a few opaque), and the padding bits of
// each row's last byte set, which the bitmap must not show.
std::string Fixture(const Kind& kind, int width, int height, std::uint32_t seed,
                    const std::string& extra = {}) {
  // The extra chunks go ahead of PLTE, where PNG requires gAMA, sRGB, cHRM and iCCP to be.
  std::string chunks = extra;
  // The largest sample, all ones in binary (15 at depth 4), so it also works as a mask below.
  const int top = (1 << kind.depth) - 1;
  if (kind.colourType == 3) {
    std::string plte;
    std::string trns;
    // The sign only steers the indices: -100 still writes 100 entries. With seed 1, entry 1 gets
    // the colour 98, 169, 240.
    for (int i = 0; i < std::abs(kind.paletteSize); ++i) {
      for (int c = 0; c < 3; ++c)
        plte.push_back(static_cast<char>((i * 97 + c * 71 + static_cast<int>(seed)) & 255));
      // Entry 0 is fully transparent, entry 1 opaque, and the others vary, entry 2 getting 106.
      // Entries past alphaCount have no tRNS byte, which PNG reads as opaque.
      if (i < kind.alphaCount) trns.push_back(static_cast<char>(i == 0 ? 0 : i == 1 ? 255 : (i * 53) & 255));
    }
    chunks += PngChunk("PLTE", plte);
    if (kind.alphaCount > 0) chunks += PngChunk("tRNS", trns);
  }
  const int channels = Channels(kind.colourType);
  const int rowBits = width * channels * kind.depth;
  std::string raw;
  // A fixed generator in unsigned arithmetic, which wraps without harm. The same seed gives the
  // same file on each run, so a failure can be repeated.
  std::uint32_t state = seed * 2654435761U + 1;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    // Rounded up to whole bytes: 65 pixels at depth 1 need 9. It starts as zeros because the
    // samples are put in with OR.
    std::string row(static_cast<std::size_t>((rowBits + 7) / 8), '\0');
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < channels; ++c) {
        state = state * 1103515245U + 12345U;
        // Taken from the upper half of the state, since the low bits of such a generator repeat
        // after short periods.
        int v = static_cast<int>(state >> 16) & top;
        // Folds the index into the palette: with 3 entries at depth 2, a 3 becomes 0. A negative
        // size skips this, so indices past the last entry can occur.
        if (kind.colourType == 3 && kind.paletteSize > 0) v %= kind.paletteSize;
        const bool alpha = (kind.colourType == 4 && c == 1) || (kind.colourType == 6 && c == 3);
        // Columns 0, 5, 10 and so on are transparent and the ones right after them opaque; the
        // rest keep their random alpha. The 255 below fits because the kinds with alpha listed in
        // kKinds are all 8 bits deep.
        if (alpha && x % 5 == 0) v = 0;
        if (alpha && x % 5 == 1) v = 255;
        // Samples are packed from the high bit down, as PNG stores them. At depth 2, pixel 5
        // starts at bit 10, so the value 2 sets 0x20 in byte 1.
        const int bit = (x * channels + c) * kind.depth;
        for (int b = 0; b < kind.depth; ++b) {
          if ((v >> (kind.depth - 1 - b)) & 1)
            row[static_cast<std::size_t>((bit + b) / 8)] |= static_cast<char>(0x80 >> ((bit + b) % 8));
        }
      }
    }
    // For a row of 65 bits the last byte holds one pixel, and 0xff >> 1 sets the other seven bits.
    // A row that ends on a byte has to be skipped, as the mask would then be 0xff and overwrite
    // pixels.
    if (rowBits % 8 != 0) row.back() = static_cast<char>(row.back() | (0xff >> (rowBits % 8)));
    raw += row;
  }
  return Png(Ihdr(width, height, kind.depth, kind.colourType), chunks, raw);
}

// The order matters: other tests pick entries by position, 3 for grey8, 8 for palette8 with tRNS,
// 10 for rgb8 and 12 for rgba8. Add new kinds at the end.
constexpr Kind kKinds[] = {
    {"grey1", 0, 1, 0, 0},           {"grey2", 0, 2, 0, 0},      {"grey4", 0, 4, 0, 0},
    {"grey8", 0, 8, 0, 0},           {"palette1", 3, 1, 2, 0},   {"palette2", 3, 2, 3, 2},
    {"palette4", 3, 4, 16, 0},       {"palette8", 3, 8, 200, 0}, {"palette8 tRNS", 3, 8, 256, 40},
    {"palette4 tRNS", 3, 4, 11, 11}, {"rgb8", 2, 8, 0, 0},       {"grey+alpha8", 4, 8, 0, 0},
    {"rgba8", 6, 8, 0, 0},
};
// Widths just below, at and just above a 64-bit word, a single pixel, and 130, which is two words
// and two bits.
constexpr int kWidths[] = {1, 63, 64, 65, 130};
constexpr int kHeights[] = {1, 7};

TEST(PngRows, GeneratedKindsGiveTheDecodersBitmap) {
  test::ScratchDir dir;
  for (const Kind& kind : kKinds) {
    for (const int width : kWidths) {
      for (const int height : kHeights) {
        SCOPED_TRACE(testing::Message() << kind.name << " " << width << "x" << height);
        // Each round overwrites the same file, so a picture must be done with before the next is
        // written.
        const std::string path =
            dir.Write("kind.png", Fixture(kind, width, height, static_cast<std::uint32_t>(width + height)));
        EXPECT_TRUE(TakenAndSame(path));
      }
    }
  }
}

// A grey ICC profile libpng accepts: the header, no tags.
std::string IccProfile() {
  std::string p;
  // The profile states its own length: 128 bytes of header and 4 for the tag count. The runs of
  // zeros below are sized to add up to this, so a change to one field's length has to be made good
  // elsewhere.
  PutBe32(p, 132);
  p += std::string(4, '\0');
  PutBe32(p, 0x02100000);
  p += "mntrGRAYXYZ ";
  p += std::string(12, '\0');
  p += "acsp";
  p += std::string(24, '\0');
  PutBe32(p, 0);  // perceptual
  for (const std::uint32_t d50 : {0x0000f6d6U, 0x00010000U, 0x0000d32dU}) PutBe32(p, d50);
  p += std::string(48, '\0');
  PutBe32(p, 0);  // no tags
  return p;
}

std::string Chunks(const std::string& type, const std::string& data, int count) {
  std::string chunks;
  for (int i = 0; i < count; ++i) chunks += PngChunk(type, data);
  return chunks;
}

// The chunks around the pixels: what changes no pixel is read past; what
// the decoders may act on or speak of is theirs.
TEST(PngRows, ChunksTakenOrLeft) {
  test::ScratchDir dir;
  std::string gamma;
  // gAMA stores the gamma times 100000, so this is 0.45455, and the two limits below are 0.00016
  // and 6250.
  PutBe32(gamma, 45455);
  std::string weakest;  // the range libpng accepts
  PutBe32(weakest, 16);
  std::string strongest;
  PutBe32(strongest, 625000000);
  std::string chrm;
  for (const std::uint32_t v : {31270U, 32900U, 64000U, 33000U, 30000U, 60000U, 15000U, 6000U})
    PutBe32(chrm, v);
  // Strings that contain zero bytes are given with their length, because the plain constructor
  // would stop at the first zero. "Title\0page" counts 10: five letters, the zero and four
  // letters.
  const struct {
    const char* what;
    std::string bytes;
    bool taken;
  } cases[] = {
      {"sRGB", Fixture(kKinds[3], 65, 3, 1, PngChunk("sRGB", std::string(1, '\0'))), true},
      {"gAMA", Fixture(kKinds[12], 65, 3, 1, PngChunk("gAMA", gamma)), true},
      {"the weakest gAMA on a palette", Fixture(kKinds[8], 65, 3, 1, PngChunk("gAMA", weakest)), true},
      {"the strongest gAMA on RGB", Fixture(kKinds[10], 65, 3, 1, PngChunk("gAMA", strongest)), true},
      {"sRGB and cHRM",
       Fixture(kKinds[10], 65, 3, 1, PngChunk("sRGB", std::string(1, '\0')) + PngChunk("cHRM", chrm)), false},
      {"gAMA and cHRM", Fixture(kKinds[12], 65, 3, 1, PngChunk("gAMA", gamma) + PngChunk("cHRM", chrm)),
       false},
      {"text of every kind",
       Fixture(
           kKinds[3], 65, 3, 1,
           PngChunk("tEXt", std::string("Title\0page", 10)) +
               PngChunk("zTXt", std::string("Comment\0\0", 9) + test::ZlibStored(std::string(5000, 'x'))) +
               PngChunk("iTXt", std::string("Author\0\0\0\0\0me", 13))),
       true},
      {"an unknown chunk", Fixture(kKinds[3], 65, 3, 1, PngChunk("quIl", "hello")), true},
      {"an ICC profile",
       Fixture(kKinds[3], 65, 3, 1,
               PngChunk("iCCP", std::string("icc\0\0", 5) + test::ZlibStored(IccProfile()))),
       false},
      {"a thousand text chunks",
       Fixture(kKinds[3], 65, 3, 1, Chunks("tEXt", std::string("Note\0n", 6), 1000)), false},
      {"a broken text chunk", test::PngWithBadTextCrc(), false},
      {"a chunk past libpng's 8 MB",
       Fixture(kKinds[3], 65, 3, 1, PngChunk("quIl", std::string(8000001, 'q'))), false},
      {"indices past the palette", Fixture(Kind{"short palette", 3, 8, -100, 0}, 65, 3, 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Checked both ways: a file meant to be left must be refused at all thresholds, and a file
    // meant to be taken must also match the decoders' bitmap inside TakenAndSame.
    EXPECT_EQ(TakenAndSame(dir.Write("chunks.png", c.bytes)), c.taken);
  }
}

// Pictures Qt's own encoder writes (filters, real deflate).
TEST(PngRows, PicturesQtWritesGiveTheDecodersBitmap) {
  test::ScratchDir dir;
  const int w = 130;
  const int h = 9;
  std::vector<QImage> pictures;
  QImage grey(w, h, QImage::Format_Grayscale8);
  QImage argb(w, h, QImage::Format_ARGB32);
  QImage rgb(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      grey.scanLine(y)[x] = static_cast<uchar>((x * 7 + y * 31) & 255);
      argb.setPixel(x, y, qRgba((x * 3) & 255, (y * 29) & 255, (x * y) & 255, (x * 11 + y) & 255));
      rgb.setPixel(x, y, qRgb((x * 5) & 255, (y * 41) & 255, (x + y * 13) & 255));
    }
  }
  // ThresholdDither cuts each pixel at a fixed level instead of scattering dots, which gives a
  // plain two-colour picture.
  QImage mono = grey.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
  QImage indexed = argb.convertToFormat(QImage::Format_Indexed8);
  int i = 0;
  for (const QImage& picture : {grey, argb, rgb, mono, indexed}) {
    SCOPED_TRACE(testing::Message() << "format " << picture.format());
    const std::string path = dir.File("qt" + std::to_string(i++) + ".png");
    // Stops the test if saving fails, as there would be no picture to compare.
    ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
    EXPECT_TRUE(TakenAndSame(path));
  }
}

std::vector<fs::path> PngSuite() {
  std::vector<fs::path> files;
  // With an error code the iterator does not throw when the folder can't be opened; the loop just
  // sees no entries and the list comes back empty.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(test::CorpusDir("png"), ec)) {
    if (entry.is_regular_file() && entry.path().extension() == ".png") files.push_back(entry.path());
  }
  // Directory order is unspecified, so sorting keeps the order of the files, and of any failures,
  // the same between runs.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(PngRows, EveryPngSuiteFileTakenGivesTheDecodersBitmap) {
  QF_REQUIRE_CORPUS("png");
  std::set<std::string> taken;
  for (const fs::path& file : PngSuite()) {
    SCOPED_TRACE(file.filename().string());
    // Files named in neither list below may go either way; for them the only demand is the
    // agreement checked in TakenAndSame.
    if (TakenAndSame(file.string())) taken.insert(file.stem().string());
  }
  // The plain kinds, filters, odd sizes, palettes with transparency, gamma.
  for (const char* name : {"basn0g01", "basn0g02", "basn0g04", "basn0g08", "basn3p01", "basn3p02", "basn3p04",
                           "basn3p08", "basn2c08", "basn4a08", "basn6a08", "f00n0g08", "f04n2c08", "s01n3p01",
                           "s39n3p04", "tbbn3p08", "tp1n3p08", "g03n2c08", "g25n3p04", "z09n2c08"}) {
    // A file absent from the corpus fails here as well, since its name never enters the set.
    EXPECT_EQ(taken.count(name), 1U) << name << " left to the decoders";
  }
  // Interlaced, 16-bit, a transparent grey or colour, EXIF, damaged.
  for (const char* name : {"basi0g08", "basi3p08", "basn0g16", "basn6a16", "tbbn0g04", "tbrn2c08", "exif2c08",
                           "xcsn0g01", "xd0n2c08", "xhdn0g08", "xs1n0g01"}) {
    EXPECT_EQ(taken.count(name), 0U) << name << " taken";
  }
}

// ---- What the road leaves to the decoders ----

struct Left {
  const char* what;
  std::string bytes;
  bool begins;  // the header is read and the bitmap made before the fault shows
};

// Changes a single bit and keeps the length, so the chunk boundaries stay where they were. The
// position must lie inside the string.
std::string Flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
  return bytes;
}

std::vector<Left> LeftFiles() {
  const std::string grey = test::GreyPng(70, 9);
  const std::string raw(9 * 71, '\x40');
  // The smallest EXIF block: big-endian mark, the number 42 written as '*', the first directory at
  // offset 8, and a directory of zero entries.
  const std::string exif = PngChunk("eXIf", std::string("MM\0*\0\0\0\x08\0\0", 10));
  std::string rgbKey;
  PutBe32(rgbKey, 0);
  rgbKey += std::string(2, '\0');
  // The offsets below follow PNG's chunk layout of length, type, data and CRC. Four length bytes
  // precede "IEND", so five back is the last CRC byte of the chunk before it. An empty IEND is 12
  // bytes long, and its CRC ends the file.
  return {
      {"not a PNG", "P5\n2 2\n255\nabcd", false},
      {"interlaced", Png(Ihdr(70, 9, 8, 0, 1), "", raw), false},
      {"16-bit", Png(Ihdr(35, 9, 16, 0), "", raw), false},
      {"grey with a transparent level", test::GreyPng(70, 9, 8, PngChunk("tRNS", std::string(2, '\0'))),
       false},
      {"RGB with a transparent colour",
       Png(Ihdr(10, 9, 8, 2), PngChunk("tRNS", std::string(6, '\0')), std::string(9 * 31, '\x40')), false},
      {"eXIf before the pixels", test::GreyPng(70, 9, 8, exif), false},
      {"too tall for the decode limit at 8 bits", Png(Ihdr(40000, 30000, 8, 0), "", raw), false},
      {"too big for the bitmap", Png(Ihdr(70000, 70000, 1, 0), "", raw), false},
      {"cut inside IDAT", grey.substr(0, grey.find("IDAT") + 300), true},
      {"a flipped byte in IDAT's CRC", Flipped(grey, grey.find("IEND") - 5), true},
      {"a flipped byte in IEND's CRC", Flipped(grey, grey.size() - 1), true},
      {"no IEND", grey.substr(0, grey.size() - 12), true},
      {"eXIf after the pixels", Png(Ihdr(70, 9, 8, 0), "", raw, exif), true},
      {"more rows in IDAT than the picture has", Png(Ihdr(70, 8, 8, 0), "", raw), true},
  };
}

TEST(PngRows, LeavesEveryOtherFileUntouched) {
  test::ScratchDir dir;
  std::vector<std::string> paths;
  for (const Left& left : LeftFiles()) {
    SCOPED_TRACE(left.what);
    const std::string path = dir.Write("left.png", left.bytes);
    // Starts from a real bitmap instead of null, so that clearing or replacing the caller's
    // pointer on refusal would show.
    BitmapPtr out = NewBitmap(3, 3);
    const potrace_bitmap_t* before = out.get();
    RecordingWatcher watcher;
    EXPECT_FALSE(StreamPngToBitmap(path.c_str(), 0.5, false, out, &watcher));
    EXPECT_EQ(out.get(), before);
    EXPECT_EQ(watcher.begun, left.begins ? 1 : 0);
    EXPECT_EQ(watcher.failed, watcher.begun) << "Failed exactly once after Begin";
    if (!watcher.written.empty()) {
      // For a picture of 9 rows a count of 9 would announce it as complete, which a file that ends
      // in refusal must not do.
      EXPECT_LT(watcher.written.back(), 9);
    }
  }
  // The decoders refuse the two sizes as they always have.
  QImage image;
  DecodeRequest request;
  request.twoLevelBitmap = true;
  const std::string raw(9 * 71, '\x40');
  // The file carries only 639 bytes of pixel data, so the verdict has to rest on the size in the
  // header: 40000 x 30000 at 8 bits comes to 1.2 billion bytes.
  EXPECT_EQ(
      ReadPicture(dir.Write("tall.png", Png(Ihdr(40000, 30000, 8, 0), "", raw)).c_str(), image, request),
      kPictureTooLarge);
  EXPECT_EQ(ReadPicture(dir.Write("big.png", Png(Ihdr(70000, 70000, 1, 0), "", raw)).c_str(), image, request),
            kPictureTooLarge);
}

TEST(PngRows, LeavesWhatIsNoFile) {
  test::ScratchDir dir;
  const std::string fifo = dir.File("fifo.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.File("folder.png");
  fs::create_directory(folder);
  // Two things that exist but are not regular files, a name that doesn't exist and an empty path
  // are all refused in the same way.
  for (const std::string& path : {fifo, folder, dir.File("missing.png"), std::string()}) {
    SCOPED_TRACE(path);
    BitmapPtr out;
    RecordingWatcher watcher;
    EXPECT_FALSE(StreamPngToBitmap(path.c_str(), 0.5, false, out, &watcher));  // the FIFO does not wait
    EXPECT_EQ(out, nullptr);
    // Zero, because Begin needs a header that was read and none of these paths can supply one.
    EXPECT_EQ(watcher.begun, 0);
  }
  BitmapPtr out;
  EXPECT_FALSE(StreamPngToBitmap(nullptr, 0.5, false, out));
  // A FIFO that holds a whole PNG is still no file.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // Opening a FIFO for both reading and writing succeeds on Linux with no other party present. The
  // descriptor has to stay open past the call below, or the bytes waiting in the pipe would be
  // lost.
  ASSERT_GE(writer, 0);
  const std::string png = test::GreyPng(8, 8);
  // Written before the road is tried, so that a full PNG is waiting. A short write would make the
  // refusal below prove nothing.
  EXPECT_EQ(::write(writer, png.data(), png.size()), static_cast<ssize_t>(png.size()));
  EXPECT_FALSE(StreamPngToBitmap(fifo.c_str(), 0.5, false, out));
  EXPECT_EQ(out, nullptr);
  ::close(writer);
}

// The plain roads go through the streamed one and still give the decoders'
// bitmap, or their refusal.
TEST(PngRows, PlainRoadsGiveWhatTheDecodersGive) {
  test::ScratchDir dir;
  const std::string good = dir.Write("good.png", Fixture(kKinds[3], 130, 7, 5));
  const std::string cut = dir.Write("cut.png", test::PngCutInIdat());
  BitmapPtr expected;
  // The later checks dereference this bitmap, so the test can't go on without it.
  ASSERT_EQ(Reference(good, 0.3, false, expected), kPictureOk);
  BitmapPtr bitmap;
  ASSERT_EQ(PictureToBitmap(good.c_str(), 0.3, bitmap, 2), kPictureOk);
  EXPECT_TRUE(SameRows(*bitmap, *expected, 0, expected->h));
  BitmapSettings settings;
  settings.threshold = 0.3;
  double level = 0;
  BitmapPtr viaSettings;
  ASSERT_EQ(PictureToBitmap(good.c_str(), settings, viaSettings, level), kPictureOk);
  // Exact equality of doubles is meant: a threshold that was set must come back as it was given,
  // not recomputed.
  EXPECT_EQ(level, 0.3);
  EXPECT_TRUE(SameRows(*viaSettings, *expected, 0, expected->h));

  // Settings that are not plain keep the whole picture's road.
  QImage decoded;
  // Decoded once and used for both settings below, so their references come from the same whole
  // picture.
  ASSERT_EQ(ReadPicture(good.c_str(), decoded, 0), kPictureOk);
  BitmapSettings automatic;
  automatic.automatic = true;
  for (const BitmapSettings& other : {automatic, ScanSettings()}) {
    BitmapPtr wanted;
    double wantedLevel = 0;
    // The reference is built straight from the decoded picture and never passes through
    // PictureToBitmap, the function under test.
    ASSERT_EQ(RowsToBitmap(decoded, other, wanted, wantedLevel), kPictureOk);
    BitmapPtr got;
    ASSERT_EQ(PictureToBitmap(good.c_str(), other, got, level), kPictureOk);
    // The level is compared as well as the bitmap, since for the automatic setting it is a result
    // and not something the caller chose.
    EXPECT_EQ(level, wantedLevel);
    EXPECT_TRUE(SameRows(*got, *wanted, 0, wanted->h));
  }

  QImage image;
  // The code itself is not pinned down, only that it is a refusal. Both forms of PictureToBitmap
  // must then return the very same one, so the user is told the same reason on either road.
  const int refusal = ReadPicture(cut.c_str(), image, 0);
  EXPECT_NE(refusal, kPictureOk);
  BitmapPtr none;
  EXPECT_EQ(PictureToBitmap(cut.c_str(), 0.5, none), refusal);
  EXPECT_EQ(PictureToBitmap(cut.c_str(), settings, none, level), refusal);
  // Checked after both calls, so neither may leave a partly filled bitmap behind.
  EXPECT_EQ(none, nullptr);
}

}  // namespace
}  // namespace quillform
