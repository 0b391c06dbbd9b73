// SPDX-License-Identifier: GPL-3.0-or-later
// PictureToPpm on third-party files, compared pixel for pixel with
// independent decoders run at test time: PngSuite against netpbm's
// pngtopnm, the GIF suite against its own expected frames, the JPEG files
// against ImageMagick; every corrupt PngSuite file refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "PictureTestUtil.h"
#include "picture/PictureResult.h"
#include "picture/PictureToPpm.h"

namespace quillform {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Files(const char* area, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(test::CorpusDir(area), ec)) {
    if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

#define QF_REQUIRE_PROGRAM(name) \
  if (!test::HaveProgram(name)) GTEST_SKIP() << name << " is not installed"

// Converts file and compares every pixel with what reference (a shell
// pipeline writing a PNM) gives; returns the worst difference.
int WorstAgainst(const test::ScratchDir& dir, const fs::path& file, const QString& reference) {
  const std::string out = dir.File("out.ppm");
  EXPECT_EQ(PictureToPpm(file.c_str(), out.c_str()), kPictureOk);
  test::Ppm ppm;
  test::Ppm expected;
  EXPECT_TRUE(test::ParsePpm(test::ReadAll(out), ppm));
  EXPECT_TRUE(test::ReferencePpm(reference, expected)) << reference.toStdString();
  EXPECT_EQ(ppm.width, expected.width);
  EXPECT_EQ(ppm.height, expected.height);
  return test::WorstDifference(ppm, expected);
}

QString PngToPnmOverWhite(const fs::path& file) {
  return QStringLiteral("pngtopnm -mix -background=white ") + test::ShellQuoted(file.string());
}

TEST(PictureCorpus, EveryValidPngSuiteFileMatchesPngtopnmOverWhite) {
  QF_REQUIRE_CORPUS("png");
  QF_REQUIRE_PROGRAM("pngtopnm");
  test::ScratchDir dir;
  int checked = 0;
  for (const fs::path& file : Files("png", ".png")) {
    if (file.filename().string()[0] == 'x') continue;
    SCOPED_TRACE(file.filename().string());
    // One step of rounding: 16-bit samples brought down to 8 bits, partial
    // alpha mixed with white.
    EXPECT_LE(WorstAgainst(dir, file, PngToPnmOverWhite(file)), 1);
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

TEST(PictureCorpus, EveryCorruptPngSuiteFileIsRefused) {
  QF_REQUIRE_CORPUS("png");
  test::ScratchDir dir;
  for (const fs::path& file : Files("png", ".png")) {
    if (file.filename().string()[0] != 'x') continue;
    SCOPED_TRACE(file.filename().string());
    const int code = PictureToPpm(file.c_str(), dir.File("out.ppm").c_str());
    EXPECT_NE(code, kPictureOk);
    EXPECT_FALSE(fs::exists(dir.File("out.ppm")));  // nothing written for a refused file
  }
}

TEST(PictureCorpus, GifFilesMatchTheirExpectedFirstFrames) {
  QF_REQUIRE_CORPUS("gif");
  QF_REQUIRE_PROGRAM("pngtopnm");
  test::ScratchDir dir;
  int checked = 0;
  for (const fs::path& file : Files("gif", ".gif")) {
    SCOPED_TRACE(file.filename().string());
    fs::path frame = test::CorpusDir("gif") / "frames" / (file.stem().string() + "-0.png");
    if (!fs::exists(frame)) frame = test::CorpusDir("gif") / "frames" / (file.stem().string() + ".png");
    ASSERT_TRUE(fs::exists(frame));
    EXPECT_EQ(WorstAgainst(dir, file, PngToPnmOverWhite(frame)), 0);
    ++checked;
  }
  EXPECT_EQ(checked, 13);
}

TEST(PictureCorpus, JpegFilesMatchImageMagickOrAreUnsupported) {
  QF_REQUIRE_CORPUS("jpeg");
  QF_REQUIRE_PROGRAM("convert");
  test::ScratchDir dir;
  for (const fs::path& file : Files("jpeg", ".jpg")) {
    SCOPED_TRACE(file.filename().string());
    if (file.filename() == "monkey12.jpg") {
      // 12 bits a sample: libjpeg here reads 8 only. Said so, not "damaged".
      test::WriteAll(dir.File("out.ppm"), std::string("earlier"));
      EXPECT_EQ(PictureToPpm(file.c_str(), dir.File("out.ppm").c_str()), kPictureNotSupported);
      EXPECT_EQ(test::ReadAll(dir.File("out.ppm")), test::Bytes({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
      continue;
    }
    EXPECT_LE(WorstAgainst(
                  dir, file,
                  QStringLiteral("convert ") + test::ShellQuoted(file.string()) + QStringLiteral(" ppm:-")),
              1);
  }
}

}  // namespace
}  // namespace quillform
