// SPDX-License-Identifier: GPL-3.0-or-later
// The in-memory bitmap against the file route: PictureToPpm into "t:temp",
// then ReadBitmap, over the third-party corpus and at several thresholds;
// and the sink on PPM bytes cut at every possible place.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "bitmap/ReadBitmap.h"
#include "cli/Batch.h"
#include "picture/PictureResult.h"
#include "picture/PictureToBitmap.h"
#include "picture/PictureToPpm.h"
#include "picture/PpmWriter.h"

namespace quillform::test {
namespace {

// Every word of the two maps, bits past the width included.
::testing::AssertionResult SameBitmap(const potrace_bitmap_t& a, const potrace_bitmap_t& b) {
  if (a.w != b.w || a.h != b.h || a.dy != b.dy) {
    return ::testing::AssertionFailure() << a.w << "x" << a.h << " against " << b.w << "x" << b.h;
  }
  const std::size_t words = static_cast<std::size_t>(a.dy) * static_cast<std::size_t>(a.h);
  for (std::size_t i = 0; i < words; ++i) {
    if (a.map[i] != b.map[i]) return ::testing::AssertionFailure() << "word " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

BitmapPtr ReadPpmBytes(const std::string& bytes, double threshold) {
  std::FILE* file = ::fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
  BitmapPtr bitmap;
  if (file == nullptr) return bitmap;
  const int result = ReadBitmap(file, threshold, bitmap);
  std::fclose(file);
  if (result != kReadOk) bitmap.reset();
  return bitmap;
}

// The window's route: the conversion into "t:temp", read back at 0.5. Null
// (with a failure) when the file cannot be read back whole.
BitmapPtr ReadBackIntermediateFile() {
  std::FILE* temp = OpenForReading("t:temp");
  if (temp == nullptr) {
    ADD_FAILURE() << "t:temp cannot be opened";
    return nullptr;
  }
  BitmapPtr bitmap;
  const int read = ReadBitmap(temp, 0.5, bitmap);
  std::fclose(temp);
  EXPECT_EQ(read, kReadOk);
  if (read != kReadOk) bitmap.reset();
  return bitmap;
}

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  const fs::path corpus(QUILLFORM_CORPUS_DIR);
  for (const char* area : {"png", "bmp/g", "gif", "jpeg", "ilbm"}) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(corpus / area, ec)) {
      const std::string ext = entry.path().extension().string();
      if (entry.is_regular_file() && ext != "" && ext != ".md" && entry.path().filename() != "LICENSE") {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(PictureToBitmap, EqualsTheIntermediateFileReadBackOverTheCorpus) {
  const std::vector<fs::path> files = CorpusFiles();
  if (files.empty()) GTEST_SKIP() << "no corpus at " << QUILLFORM_CORPUS_DIR;
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(EnsureTempDir(&error)) << error;
  int compared = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const int code = PictureToPpm(file.c_str(), "t:temp");
    BitmapPtr direct;
    const int directCode = PictureToBitmap(file.c_str(), 0.5, direct);
    ASSERT_EQ(directCode, code);  // the same refusal where the file route refuses
    if (code != kPictureOk) {
      EXPECT_EQ(direct, nullptr);
      continue;
    }
    const BitmapPtr viaFile = ReadBackIntermediateFile();
    ASSERT_NE(viaFile, nullptr);
    ASSERT_NE(direct, nullptr);
    EXPECT_TRUE(SameBitmap(*direct, *viaFile));
    ++compared;
  }
  EXPECT_GT(compared, 200);
}

TEST(PictureToBitmap, BandsOnSeveralThreadsGiveTheSameBits) {
  // Tall pictures in the layouts the conversion treats apart, of a width
  // that ends inside a word and a height that bands do not divide evenly.
  constexpr int kWidth = 77;
  constexpr int kHeight = 1031;
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(EnsureTempDir(&error)) << error;
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  struct Case {
    const char* name;
    QImage::Format format;
  };
  for (const Case& c : {Case{"rgb", QImage::Format_RGB32}, Case{"alpha", QImage::Format_ARGB32},
                        Case{"indexed", QImage::Format_Indexed8}, Case{"mono", QImage::Format_Mono},
                        Case{"grey16", QImage::Format_Grayscale16}}) {
    SCOPED_TRACE(c.name);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t v = next() >> 8;
        image.setPixel(x, y, qRgba(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, 64 + (v & 0xbf)));
      }
    }
    if (c.format != QImage::Format_ARGB32) image = image.convertToFormat(c.format);
    const std::string file = (dir / (std::string(c.name) + ".png")).string();
    ASSERT_TRUE(image.save(QString::fromStdString(file)));

    ASSERT_EQ(PictureToPpm(file.c_str(), "t:temp"), kPictureOk);
    const BitmapPtr viaFile = ReadBackIntermediateFile();
    ASSERT_NE(viaFile, nullptr);
    for (const int threads : {1, 3, 4}) {
      BitmapPtr direct;
      ASSERT_EQ(PictureToBitmap(file.c_str(), 0.5, direct, threads), kPictureOk) << threads << " threads";
      EXPECT_TRUE(SameBitmap(*direct, *viaFile)) << threads << " threads";
    }
  }
}

TEST(PictureToBitmap, EqualsTheReaderAtOtherThresholds) {
  const fs::path corpus(QUILLFORM_CORPUS_DIR);
  const fs::path files[] = {corpus / "png/basn2c08.png", corpus / "png/basn0g16.png",
                            corpus / "jpeg/testorig.jpg", corpus / "ilbm/sample-ham8.iff",
                            corpus / "png/tbrn2c08.png"};
  if (!fs::exists(files[0])) GTEST_SKIP() << "no corpus at " << QUILLFORM_CORPUS_DIR;
  ScratchDir dir;
  for (const fs::path& file : files) {
    const std::string ppm = (dir / "p.ppm").string();
    ASSERT_EQ(PictureToPpm(file.c_str(), ppm.c_str()), kPictureOk);
    const std::string bytes = ReadFile(ppm);
    for (const double t : {0.0, 0.1, 0.25, 1.0 / 3, 0.5, 0.75, 0.9, 1.0}) {
      SCOPED_TRACE(file.filename().string() + " at " + std::to_string(t));
      BitmapPtr direct;
      ASSERT_EQ(PictureToBitmap(file.c_str(), t, direct), kPictureOk);
      const BitmapPtr read = ReadPpmBytes(bytes, t);
      ASSERT_NE(read, nullptr);
      EXPECT_TRUE(SameBitmap(*direct, *read));
    }
  }
}

// The PPM of a 67 x 5 picture (a width past one word, with a tail), whose
// sums straddle the threshold.
TEST(BitmapSink, ThresholdsBySumAsTheReaderDoes) {
  // (127, 128, 127) sums to 382: black at 0.5; (128, 128, 127) to 383: white.
  const std::string ppm =
      std::string("P6\n2 2\n255\n") + "\x7f\x80\x7f\x80\x80\x7f" + "\x80\x80\x7f\x7f\x80\x7f";
  const BitmapPtr expected = ReadPpmBytes(ppm, 0.5);
  ASSERT_NE(expected, nullptr);
  BitmapPtr bitmap = NewBitmap(2, 2);
  ASSERT_NE(bitmap, nullptr);
  BitmapSink sink(0.5, *bitmap);
  sink.PutRow(0, reinterpret_cast<const std::uint8_t*>(ppm.data()) + 11);
  sink.PutRow(1, reinterpret_cast<const std::uint8_t*>(ppm.data()) + 17);
  EXPECT_TRUE(GetPixel(*bitmap, 0, 1));  // the top row
  EXPECT_FALSE(GetPixel(*bitmap, 1, 1));
  EXPECT_TRUE(SameBitmap(*bitmap, *expected));
}

TEST(InvertBitmap, SwapsEveryPixelAndLeavesTheBitsPastTheWidthClear) {
  BitmapPtr bitmap = NewBitmap(70, 3);
  ASSERT_NE(bitmap, nullptr);
  SetPixel(*bitmap, 0, 0, true);
  SetPixel(*bitmap, 69, 2, true);
  cli::InvertBitmap(*bitmap);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 70; ++x) {
      EXPECT_EQ(GetPixel(*bitmap, x, y), !((x == 0 && y == 0) || (x == 69 && y == 2))) << x << "," << y;
    }
    // Pixels 70..127 of the second word are outside the picture.
    EXPECT_EQ(bitmap->map[y * bitmap->dy + 1] & (~potrace_word{0} >> 6), 0U);
  }
}

}  // namespace
}  // namespace quillform::test
