// SPDX-License-Identifier: GPL-3.0-or-later
// What the decoders print reaches standard error only on the line of the
// picture it belongs to, also with several pictures decoded at once, and not
// at all under -q when the picture was written.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "support/BrokenPng.h"

namespace quillform::test {
namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

constexpr char kDamaged[] = "the picture file is damaged or incomplete";
constexpr char kDepth[] = "libpng warning: Invalid bit depth in IHDR; libpng error: Invalid IHDR data";
constexpr char kCut[] = "libpng error: Read Error";

TEST(CliDecoderLines, EachBrokenPictureSaysWhatItsDecoderSaidOnItsOwnLine) {
  ScratchDir dir;
  // Several of each, decoded four at a time, so that their decoders speak
  // at the same time on different threads.
  std::map<std::string, std::string> expected;
  std::vector<std::string> args = {"-j", "4", "-d", dir.path().string()};
  for (int i = 0; i < 6; ++i) {
    const std::string depth = (dir / ("depth" + std::to_string(i) + ".png")).string();
    const std::string cut = (dir / ("cut" + std::to_string(i) + ".png")).string();
    WriteFile(depth, PngWithBadDepth());
    WriteFile(cut, PngCutInIdat());
    expected[depth] = std::string(kDamaged) + " (" + kDepth + ")";
    expected[cut] = std::string(kDamaged) + " (" + kCut + ")";
    args.push_back(depth);
    args.push_back(cut);
  }
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "-q" : "without -q");
    std::vector<std::string> run_args = args;
    if (quiet) run_args.insert(run_args.begin(), "-q");
    const ProgramRun run = RunTrace(run_args);
    EXPECT_EQ(run.status, 1);
    std::map<std::string, std::string> said;
    for (const std::string& line : Lines(run.err)) {
      const std::string prefix = "quillform-trace: ";
      const std::size_t colon = line.find(".png: ");
      ASSERT_TRUE(line.rfind(prefix, 0) == 0 && colon != std::string::npos) << "a stray line: " << line;
      said[line.substr(prefix.size(), colon + 4 - prefix.size())] = line.substr(colon + 6);
    }
    EXPECT_EQ(said, expected);
  }
}

TEST(CliDecoderLines, APictureWrittenDespiteAWarningNamesItOrSaysNothingUnderQ) {
  ScratchDir dir;
  const std::string picture = (dir / "text.png").string();
  WriteFile(picture, PngWithBadTextCrc());
  const ProgramRun loud = RunTrace({"-o", (dir / "a.svg").string(), picture});
  EXPECT_EQ(loud.status, 0);
  const std::vector<std::string> lines = Lines(loud.err);
  ASSERT_EQ(lines.size(), 1U) << loud.err;
  EXPECT_EQ(lines[0].rfind("quillform-trace: " + picture + ": the decoder said: libpng warning: ", 0), 0U)
      << lines[0];
  const ProgramRun quiet = RunTrace({"-q", "-o", (dir / "b.svg").string(), picture});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(fs::exists(dir / "b.svg"));
}

}  // namespace
}  // namespace quillform::test
