// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "PictureTestUtil.h"
#include "picture/DisplayRaster.h"
#include "picture/PictureResult.h"
#include "picture/PictureToPpm.h"
#include "support/BrokenPng.h"

namespace quillform {
namespace {

using test::Bytes;

// QImage::save picks the format from the file name's extension, so this helper also writes the
// .jpg and .bmp files below. The check is EXPECT rather than ASSERT because ASSERT needs a void
// function; after a failed save the path is still returned and the decode that follows fails too.
std::string SavePng(const test::ScratchDir& dir, const char* name, const QImage& image) {
  const std::string path = dir.File(name);
  EXPECT_TRUE(image.save(QString::fromStdString(path)));
  return path;
}

TEST(DecodeDisplayRaster, PixelsAreAlphaRedGreenBlueInMemory) {
  test::ScratchDir dir;
  QImage image(3, 2, QImage::Format_ARGB32);
  // Alpha and colour vary with the position, so swapped rows, columns or channels show up: pixel
  // (1, 0) gets red 11, green 2, blue 7, alpha 201.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) image.setPixel(x, y, qRgba(10 * x + 1, 10 * y + 2, 7, 200 + x + y));
  }
  image.setPixel(2, 1, qRgba(0x11, 0x22, 0x33, 0x44));
  DisplayRaster view;
  DecodeDisplayRaster(SavePng(dir, "a.png", image).c_str(), view);
  ASSERT_FALSE(view.empty());
  EXPECT_EQ(view.width, 3);
  EXPECT_EQ(view.height, 2);
  EXPECT_EQ(view.stride(), 12);
  EXPECT_EQ(view.sizeBytes(), 24U);
  // Byte 20 is one row of 12 bytes plus two pixels of 4, which is pixel (2, 1). A plain copy of
  // QImage's 32-bit words on a little-endian machine would give 33 22 11 44 here instead.
  EXPECT_EQ(Bytes(view.pixels.get() + 20, view.pixels.get() + 24), (Bytes{0x44, 0x11, 0x22, 0x33}));
  EXPECT_EQ(Bytes(view.pixels.get() + 4, view.pixels.get() + 8), (Bytes{201, 11, 2, 7}));  // pixel (1, 0)
}

TEST(DecodeDisplayRaster, OpaquePicturesHaveFullAlpha) {
  test::ScratchDir dir;
  QImage image(2, 1, QImage::Format_Indexed8);
  image.setColorTable({qRgb(1, 2, 3), qRgb(4, 5, 6)});
  // The indices run against the table's order, so the expected bytes start with entry 1 (4, 5, 6).
  // Indices taken for colours, or a table read in the wrong order, would fail.
  image.scanLine(0)[0] = 1;
  image.scanLine(0)[1] = 0;
  DisplayRaster view;
  DecodeDisplayRaster(SavePng(dir, "p.png", image).c_str(), view);
  ASSERT_FALSE(view.empty());
  EXPECT_EQ(Bytes(view.pixels.get(), view.pixels.get() + 8), (Bytes{255, 4, 5, 6, 255, 1, 2, 3}));
}

TEST(DecodeDisplayRaster, SecondPictureReplacesTheFirst) {
  test::ScratchDir dir;
  QImage first(5, 4, QImage::Format_RGB32);
  first.fill(qRgb(1, 1, 1));
  // Narrower but taller than the first, so a width, height or stride left over from the 5 x 4
  // picture cannot pass.
  QImage second(2, 7, QImage::Format_RGB32);
  second.fill(qRgb(9, 8, 7));
  DisplayRaster view;
  DecodeDisplayRaster(SavePng(dir, "1.png", first).c_str(), view);
  ASSERT_EQ(view.width, 5);
  DecodeDisplayRaster(SavePng(dir, "2.png", second).c_str(), view);
  EXPECT_EQ(view.width, 2);
  EXPECT_EQ(view.height, 7);
  EXPECT_EQ(view.stride(), 8);
  // Byte 52 is six rows of 8 bytes plus one pixel: the last pixel, (1, 6).
  EXPECT_EQ(Bytes(view.pixels.get() + 52, view.pixels.get() + 56), (Bytes{255, 9, 8, 7}));
}

TEST(DecodeDisplayRaster, FailedDecodeKeepsTheOldRaster) {
  test::ScratchDir dir;
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(qRgb(50, 60, 70));
  test::WriteAll(dir.File("text.png"), std::string("no picture here\n"));
  // An IFF header asking for 65535 x 65535 deep pixels: far beyond the limit.
  Bytes forged = {'F', 'O', 'R', 'M', 0,    0,    0,    40,   'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D',
                  0,   0,   0,   20,  0xff, 0xff, 0xff, 0xff, 0,   0,   0,   0,   32,  0,   0,   0,
                  0,   0,   1,   1,   0,    0,    0,    0,    'B', 'O', 'D', 'Y', 0,   0,   0,   0};
  test::WriteAll(dir.File("huge.iff"), forged);
  DisplayRaster view;
  DecodeDisplayRaster(SavePng(dir, "ok.png", image).c_str(), view);
  ASSERT_FALSE(view.empty());
  const std::uint8_t* before = view.pixels.get();
  // A copy of the bytes, since comparing pointers alone would miss a failed decode that had
  // scribbled into the old buffer. The pointer check in turn catches a buffer replaced by an equal
  // one.
  const Bytes content(before, before + view.sizeBytes());
  // missing.png is never written, so the three names stand for a file with unusable content, one
  // that cannot be opened and one whose announced size is refused. All share one view, so each
  // failure must leave it fit for the next.
  for (const char* name : {"text.png", "missing.png", "huge.iff"}) {
    SCOPED_TRACE(name);
    DecodeDisplayRaster(dir.File(name).c_str(), view);
    EXPECT_EQ(view.pixels.get(), before);
    EXPECT_EQ(view.width, 4);
    EXPECT_EQ(view.height, 4);
    EXPECT_EQ(Bytes(view.pixels.get(), view.pixels.get() + view.sizeBytes()), content);
  }
  DecodeDisplayRaster(nullptr, view);
  EXPECT_EQ(view.pixels.get(), before);
}

TEST(DecodeDisplayRaster, ReportsThePicturesOwnSizeAndResetClearsIt) {
  test::ScratchDir dir;
  QImage image(6, 3, QImage::Format_RGB32);
  image.fill(qRgb(1, 2, 3));
  DisplayRaster view;
  ASSERT_EQ(DecodeDisplayRaster(SavePng(dir, "a.png", image).c_str(), view), kPictureOk);
  EXPECT_EQ(view.source_width, 6);
  EXPECT_EQ(view.source_height, 3);
  // Already within max_side: full size, nothing reduced.
  ASSERT_EQ(DecodeDisplayRaster(dir.File("a.png").c_str(), view, 6), kPictureOk);
  EXPECT_EQ(view.width, 6);
  EXPECT_EQ(view.source_width, 6);
  view.Reset();
  EXPECT_TRUE(view.empty());
  EXPECT_EQ(view.width, 0);
  EXPECT_EQ(view.source_width, 0);
  EXPECT_EQ(view.source_height, 0);
}

// A 4 x 2 picture shown with max_side 2 is 2 x 1, each pixel the average of
// the 2 x 2 block it covers, colour weighted by alpha.
TEST(DecodeDisplayRaster, MaxSideReducesToTheAverageOfEachBlock) {
  test::ScratchDir dir;
  QImage image(4, 2, QImage::Format_ARGB32);
  const QRgb left[4] = {qRgb(0, 0, 0), qRgb(100, 0, 0), qRgb(0, 200, 0), qRgb(0, 0, 40)};
  // Index i goes to column i % 2 and row i / 2, which fills the left 2 x 2 block. Its average is
  // red 100 / 4 = 25, green 200 / 4 = 50 and blue 40 / 4 = 10, at full alpha.
  for (int i = 0; i < 4; ++i) image.setPixel(i % 2, i / 2, left[i]);
  image.setPixel(2, 0, qRgba(200, 0, 0, 255));
  image.setPixel(3, 0, qRgba(0, 0, 0, 0));  // transparent pixels carry no colour
  image.setPixel(2, 1, qRgba(0, 0, 0, 0));
  image.setPixel(3, 1, qRgba(0, 0, 0, 0));
  DisplayRaster view;
  ASSERT_EQ(DecodeDisplayRaster(SavePng(dir, "r.png", image).c_str(), view, 2), kPictureOk);
  ASSERT_EQ(view.width, 2);
  ASSERT_EQ(view.height, 1);
  EXPECT_EQ(view.source_width, 4);
  EXPECT_EQ(view.source_height, 2);
  // In the right block one pixel of four is opaque: alpha is 255 / 4 = 63.75, rounded to 64, while
  // red stays 200 because the transparent pixels weigh nothing. An unweighted average would darken
  // it to 50.
  EXPECT_EQ(Bytes(view.pixels.get(), view.pixels.get() + 8), (Bytes{255, 25, 50, 10, 64, 200, 0, 0}));
}

// Pictures for every way the window's display raster can come from the
// conversion's decoding: 32-bit (taken over at full size), deep with alpha,
// grey, indexed and one-bit (converted), JPEG (reduced by libjpeg itself),
// a cut BMP (rows the decoder never wrote), a damaged PNG; the corpus
// adds GIFs and the rest.
std::vector<std::string> RoadPictures(const test::ScratchDir& dir) {
  QImage rgb(40, 30, QImage::Format_RGB32), argb(40, 30, QImage::Format_ARGB32);
  QImage grey(37, 23, QImage::Format_Grayscale8), indexed(40, 30, QImage::Format_Indexed8);
  QImage mono(45, 30, QImage::Format_Mono);
  indexed.setColorTable({qRgb(200, 0, 0), qRgb(0, 90, 0), qRgb(0, 0, 250), qRgb(20, 20, 20)});
  mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
  // A fixed seed gives the same noise on every run. The generator relies on unsigned wrap-around,
  // and its upper 16 bits are used because the low bits of such a generator repeat after short
  // periods.
  unsigned state = 12345;
  const auto next = [&state] { return (state = state * 1103515245U + 12345U) >> 16; };
  // The loops span the largest picture, 45 x 30; the conditions keep the smaller ones within their
  // own bounds.
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 45; ++x) {
      if (x < 40) rgb.setPixel(x, y, qRgb(next() & 255, next() & 255, next() & 255));
      if (x < 40) argb.setPixel(x, y, qRgba(next() & 255, next() & 255, next() & 255, (x * 7 + y) & 255));
      if (x < 37 && y < 23) grey.scanLine(y)[x] = static_cast<uchar>(next());
      // For indexed and one-bit images setPixel takes a table index, not a colour, hence the
      // values 0 to 3 for four entries and 0 or 1 below.
      if (x < 40) indexed.setPixel(x, y, next() % 4);
      mono.setPixel(x, y, next() & 1);
    }
  }
  std::vector<std::string> paths;
  // The name rgb.png matters beyond this list: ExpectSameAsApart loads it from the same directory
  // as its earlier picture.
  for (const auto& [name, image] : std::vector<std::pair<const char*, QImage>>{{"rgb.png", rgb},
                                                                               {"argb.png", argb},
                                                                               {"grey.png", grey},
                                                                               {"indexed.png", indexed},
                                                                               {"mono.png", mono},
                                                                               {"photo.jpg", rgb}}) {
    paths.push_back(SavePng(dir, name, image));
  }
  // A 24-bit BMP that ends half-way through its rows.
  const std::string whole = SavePng(dir, "whole.bmp", rgb);
  // The pixel data is 30 rows of 120 bytes, so half the file holds slightly fewer than 15 rows.
  const Bytes bmp = test::ReadAll(whole);
  paths.push_back(
      dir.Write("cut.bmp", std::string(bmp.begin(), bmp.begin() + static_cast<long>(bmp.size() / 2))));
  paths.push_back(dir.Write("cut.png", test::PngCutInIdat()));
  return paths;
}

// The window's road (DisplayFromConversion fed by PictureToPpm's decoding)
// gives the raster, result and file of the two decodings done apart.
void ExpectSameAsApart(const test::ScratchDir& dir, const std::string& path, int side) {
  SCOPED_TRACE(path + " at side " + std::to_string(side));
  // An earlier picture in both views and files: a failure must leave them.
  DisplayRaster apart, shared;
  // Needs rgb.png in dir. With both views filled alike, the comparisons at the end also hold for
  // pictures that fail to decode: each view must then still show this one.
  ASSERT_EQ(DecodeDisplayRaster(dir.File("rgb.png").c_str(), apart, 8), kPictureOk);
  ASSERT_EQ(DecodeDisplayRaster(dir.File("rgb.png").c_str(), shared, 8), kPictureOk);
  test::WriteAll(dir.File("shared.ppm"), std::string("earlier"));
  test::WriteAll(dir.File("apart.ppm"), std::string("earlier"));
  const int apartCode = DecodeDisplayRaster(path.c_str(), apart, side);
  const int apartPpm = PictureToPpm(path.c_str(), dir.File("apart.ppm").c_str());
  int sharedPpm = 0;
  int sharedCode = 0;
  {
    // The order counts: display exists before the conversion that feeds it, and Finish comes
    // after, giving the result code for the raster. The raster is compared only once display is
    // gone.
    DisplayFromConversion display(path, shared, side);
    sharedPpm = PictureToPpm(path.c_str(), dir.File("shared.ppm").c_str(), &display);
    sharedCode = display.Finish();
  }
  EXPECT_EQ(sharedPpm, apartPpm);
  EXPECT_EQ(test::ReadAll(dir.File("shared.ppm")), test::ReadAll(dir.File("apart.ppm")));
  EXPECT_EQ(sharedCode, apartCode);
  // ASSERT stops before the bytes of rasters of different sizes are compared. It leaves only this
  // function, so the caller goes on with its next picture.
  ASSERT_EQ(shared.width, apart.width);
  ASSERT_EQ(shared.height, apart.height);
  EXPECT_EQ(shared.source_width, apart.source_width);
  EXPECT_EQ(shared.source_height, apart.source_height);
  EXPECT_EQ(Bytes(shared.pixels.get(), shared.pixels.get() + shared.sizeBytes()),
            Bytes(apart.pixels.get(), apart.pixels.get() + apart.sizeBytes()));
}

TEST(DisplayFromConversion, GivesTheRasterAndFileOfTheTwoDecodingsDoneApart) {
  test::ScratchDir dir;
  for (const std::string& path : RoadPictures(dir)) {
    // 64 exceeds the longest side drawn above, 45, so those pictures stay unreduced; 16 makes them
    // shrink.
    for (const int side : {0, 64, 16}) ExpectSameAsApart(dir, path, side);
  }
  // No conversion at all (the window without a vector view): decoded alone.
  DisplayRaster view;
  DisplayFromConversion display(dir.File("photo.jpg"), view, 16);
  EXPECT_EQ(display.Finish(), kPictureOk);
  // The file's own width, although the limit of 16 has the JPEG reduced while it is decoded.
  EXPECT_EQ(view.source_width, 40);
}

TEST(DisplayFromConversion, CorpusPicturesGiveWhatTheTwoDecodingsApartGive) {
  QF_REQUIRE_CORPUS("png");
  test::ScratchDir dir;
  // RoadPictures is not called here, so the rgb.png that ExpectSameAsApart loads first is made by
  // hand. Its pixels are never set, which does no harm: both views read the same file.
  ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(QString::fromStdString(dir.File("rgb.png"))));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(test::CorpusDir(""))) {
    // Only directories and .md files are passed over. A corpus file that does not decode is still
    // compared, as both roads must then fail with the same codes and leave the earlier raster and
    // file.
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    for (const int side : {0, 24}) ExpectSameAsApart(dir, entry.path().string(), side);
  }
}

}  // namespace
}  // namespace quillform
