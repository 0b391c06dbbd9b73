#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <string>

#include "PictureTestUtil.h"
#include "picture/DisplayRaster.h"
#include "picture/PictureResult.h"

namespace quillform {
namespace {

using test::Bytes;

std::string SavePng(const test::ScratchDir& dir, const char* name, const QImage& image) {
  const std::string path = dir.File(name);
  EXPECT_TRUE(image.save(QString::fromStdString(path)));
  return path;
}

TEST(DecodeDisplayRaster, PixelsAreAlphaRedGreenBlueInMemory) {
  test::ScratchDir dir;
  QImage image(3, 2, QImage::Format_ARGB32);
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
  EXPECT_EQ(Bytes(view.pixels.get() + 20, view.pixels.get() + 24), (Bytes{0x44, 0x11, 0x22, 0x33}));
  EXPECT_EQ(Bytes(view.pixels.get() + 4, view.pixels.get() + 8), (Bytes{201, 11, 2, 7}));  // pixel (1, 0)
}

TEST(DecodeDisplayRaster, OpaquePicturesHaveFullAlpha) {
  test::ScratchDir dir;
  QImage image(2, 1, QImage::Format_Indexed8);
  image.setColorTable({qRgb(1, 2, 3), qRgb(4, 5, 6)});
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
  QImage second(2, 7, QImage::Format_RGB32);
  second.fill(qRgb(9, 8, 7));
  DisplayRaster view;
  DecodeDisplayRaster(SavePng(dir, "1.png", first).c_str(), view);
  ASSERT_EQ(view.width, 5);
  DecodeDisplayRaster(SavePng(dir, "2.png", second).c_str(), view);
  EXPECT_EQ(view.width, 2);
  EXPECT_EQ(view.height, 7);
  EXPECT_EQ(view.stride(), 8);
  EXPECT_EQ(Bytes(view.pixels.get() + 52, view.pixels.get() + 56), (Bytes{255, 9, 8, 7}));
}

TEST(DecodeDisplayRaster, FailedDecodeKeepsTheOldRaster) {
  test::ScratchDir dir;
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(qRgb(50, 60, 70));
  test::WriteAll(dir.File("text.png"), std::string("no picture here\n"));
  // An IFF header asking for 65535 x 65535 deep pixels: far beyond the limit.
  Bytes forged = {'F', 'O', 'R', 'M', 0, 0, 0, 40, 'I', 'L', 'B', 'M', 'B', 'M', 'H', 'D', 0, 0, 0, 20,
                  0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0, 32, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0,
                  'B', 'O', 'D', 'Y', 0, 0, 0, 0};
  test::WriteAll(dir.File("huge.iff"), forged);
  DisplayRaster view;
  DecodeDisplayRaster(SavePng(dir, "ok.png", image).c_str(), view);
  ASSERT_FALSE(view.empty());
  const std::uint8_t* before = view.pixels.get();
  const Bytes content(before, before + view.sizeBytes());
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
  EXPECT_EQ(Bytes(view.pixels.get(), view.pixels.get() + 8), (Bytes{255, 25, 50, 10, 64, 200, 0, 0}));
}

}  // namespace
}  // namespace quillform
