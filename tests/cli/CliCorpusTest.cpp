// SPDX-License-Identifier: GPL-3.0-or-later
// The corpus through the command line: every picture gives the file the
// window's export writes (PictureToPpm into "t:temp", ReadBitmap at 0.5,
// WriteVectorFile with potrace's defaults), byte for byte once cairo's date
// and surface number are blanked; every picture the window refuses gets the
// same refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "bitmap/ReadBitmap.h"
#include "picture/PictureResult.h"
#include "picture/PictureToPpm.h"
#include "trace/Potrace.h"
#include "trace/VectorExport.h"

namespace quillform::test {
namespace {

// Runs whole corpus folders through quillform-trace and compares each result with the same export
// done in-process through the library. Each Area pairs a folder with an output format, given once
// as the program's -f text and once as the enum the library takes, and the two must agree. The
// test traces a folder in a single run, then goes through its pictures one by one: either both
// routes write the same file, or both refuse for the same reason. The in-process route passes
// through "t:temp", so the temporary folder must exist before the first export.
struct Area {
  const char* folder;
  const char* format;
  VectorFormat vector;
};

// The window's export of a picture into expected, or the conversion's code.
int WindowExport(const fs::path& picture, VectorFormat format, const fs::path& expected) {
  // A refusal keeps its own code, which the caller turns into the expected message. Failures after
  // the conversion give -1, so they cannot pass for a refusal.
  const int code = PictureToPpm(picture.c_str(), "t:temp");
  if (code != kPictureOk) return code;
  std::FILE* temp = OpenForReading("t:temp");
  if (temp == nullptr) return -1;
  BitmapPtr bitmap;
  const int read = ReadBitmap(temp, 0.5, bitmap);
  std::fclose(temp);
  if (read != kReadOk) return -1;
  const PotraceParamPtr params = DefaultTraceParams();
  return WriteVectorFile(format, expected, *bitmap, *params) ? kPictureOk : -1;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Area's namespace;
// without it a failure would show the parameter as raw bytes.
void PrintTo(const Area& a, std::ostream* os) {
  *os << a.folder << " as " << a.format;
}

class CorpusThroughTheProgram : public ::testing::TestWithParam<Area> {};

TEST_P(CorpusThroughTheProgram, GivesTheWindowsExportOrItsRefusal) {
  const Area& area = GetParam();
  const fs::path folder = fs::path(QUILLFORM_CORPUS_DIR) / area.folder;
  if (!fs::is_directory(folder)) GTEST_SKIP() << "no corpus at " << folder;
  std::vector<fs::path> pictures;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.find("LICENSE") == std::string::npos)
      pictures.push_back(entry.path());
  }
  // Directory iteration has no fixed order; sorting keeps the argument list the same from run to
  // run.
  std::sort(pictures.begin(), pictures.end());
  ASSERT_FALSE(pictures.empty());

  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(EnsureTempDir(&error)) << error;
  const std::string out = dir.Dir("out");
  std::vector<std::string> args{"-d", out, "-f", area.format};
  for (const fs::path& p : pictures) args.push_back(p.string());
  const ProgramRun run = RunTrace(args);

  bool anyRefused = false;
  const std::string suffix = std::string(".") + area.format;
  for (const fs::path& picture : pictures) {
    SCOPED_TRACE(picture.filename().string());
    const fs::path expected = dir / ("expected" + suffix);
    // The output is named after the picture's stem, so two pictures in a folder that differ only
    // in extension would claim the same file.
    const fs::path written = fs::path(out) / (picture.stem().string() + suffix);
    // The expected file is overwritten for each picture, so it has to be compared before the next
    // turn of the loop.
    const int code = WindowExport(picture, area.vector, expected);
    ASSERT_GE(code, 0) << "the window's route failed past the conversion";
    if (code == kPictureOk) {
      ASSERT_TRUE(fs::exists(written));
      EXPECT_EQ(Blanked(ReadFile(written)), Blanked(ReadFile(expected)));
    } else {
      anyRefused = true;
      EXPECT_FALSE(fs::exists(written));
      // The reason, then the end of the line or what the decoder said.
      const std::string line = "quillform-trace: " + picture.string() + ": " + PictureResultText(code);
      EXPECT_TRUE(run.err.find(line + "\n") != std::string::npos ||
                  run.err.find(line + " (") != std::string::npos)
          << run.err;
    }
  }
  // One refused picture is enough for status 1, even when the others were written.
  EXPECT_EQ(run.status, anyRefused ? 1 : 0) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Cli, CorpusThroughTheProgram,
                         ::testing::Values(Area{"png", "svg", VectorFormat::Svg},
                                           Area{"bmp/g", "svg", VectorFormat::Svg},
                                           Area{"gif", "pdf", VectorFormat::Pdf},
                                           Area{"jpeg", "eps", VectorFormat::Eps},
                                           Area{"ilbm", "svg", VectorFormat::Svg}),
                         [](const ::testing::TestParamInfo<Area>& param) {
                           // Test names may hold only letters, digits and underscores, so "bmp/g"
                           // with "svg" becomes "bmp_g_svg".
                           std::string name = std::string(param.param.folder) + "_" + param.param.format;
                           std::replace(name.begin(), name.end(), '/', '_');
                           return name;
                         });

}  // namespace
}  // namespace quillform::test
