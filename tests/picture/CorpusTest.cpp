// PictureToPpm on third-party files: PngSuite pixel for pixel against Qt's
// own decoding (composited over white), every corrupt PngSuite file refused,
// and the GIF and JPEG suites converted.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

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

QImage QtDecode(const fs::path& path) {
  QImageReader reader(QString::fromStdString(path.string()));
  reader.setAutoTransform(true);
  return reader.read();
}

TEST(PictureCorpus, EveryValidPngSuiteFileConvertsToQtsPixelsOverWhite) {
  QF_REQUIRE_CORPUS("png");
  test::ScratchDir dir;
  int checked = 0;
  for (const fs::path& file : Files("png", ".png")) {
    if (file.filename().string()[0] == 'x') continue;
    SCOPED_TRACE(file.filename().string());
    const std::string out = dir.File("out.ppm");
    ASSERT_EQ(PictureToPpm(file.c_str(), out.c_str()), kPictureOk);
    const QImage reference = QtDecode(file);
    ASSERT_FALSE(reference.isNull());
    test::Ppm ppm;
    ASSERT_TRUE(test::ParsePpm(test::ReadAll(out), ppm));
    ASSERT_EQ(ppm.maxval, 255);
    ASSERT_EQ(ppm.width, reference.width());
    ASSERT_EQ(ppm.height, reference.height());
    int worst = 0;
    for (int y = 0; y < ppm.height; ++y) {
      for (int x = 0; x < ppm.width; ++x) {
        int expected[3];
        test::ExpectedRgb(reference, x, y, expected);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(expected[c] - ppm.At(x, y)[c]));
      }
    }
    // One step of rounding for 16-bit samples brought down to 8 bits.
    EXPECT_LE(worst, 1);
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

TEST(PictureCorpus, GifAndJpegFilesConvert) {
  QF_REQUIRE_CORPUS("gif");
  QF_REQUIRE_CORPUS("jpeg");
  test::ScratchDir dir;
  std::vector<fs::path> files = Files("gif", ".gif");
  for (const fs::path& f : Files("jpeg", ".jpg")) files.push_back(f);
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const QImage reference = QtDecode(file);
    if (reference.isNull()) {
      // Qt's JPEG plugin has no arithmetic or 12-bit decoding: refused, not crashed.
      EXPECT_NE(PictureToPpm(file.c_str(), dir.File("out.ppm").c_str()), kPictureOk);
      continue;
    }
    ASSERT_EQ(PictureToPpm(file.c_str(), dir.File("out.ppm").c_str()), kPictureOk);
    test::Ppm ppm;
    ASSERT_TRUE(test::ParsePpm(test::ReadAll(dir.File("out.ppm")), ppm));
    EXPECT_EQ(ppm.width, reference.width());
    EXPECT_EQ(ppm.height, reference.height());
    int expected[3];
    test::ExpectedRgb(reference, ppm.width / 2, ppm.height / 2, expected);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(ppm.At(ppm.width / 2, ppm.height / 2)[c], expected[c], 1);
  }
}

}  // namespace
}  // namespace quillform
