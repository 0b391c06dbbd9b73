// SPDX-License-Identifier: GPL-3.0-or-later
// quillform-trace's automatic threshold and scan clean-up from the outside:
// the level it reports repeats as a fixed -k, and an upscaled trace still
// fills a page of the picture's size, checked with pdfinfo and by rendering
// with rsvg-convert and pdftocairo.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace quillform::test {
namespace {

// A light page with a lighting ramp and a shadow, dark strokes, and noise.
std::string RampScan() {
  const int w = 120, h = 80;
  std::mt19937 random(9);
  std::normal_distribution<double> noise(0, 5);
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const double paper = 110 + 130.0 * x / w;
      const bool ink = (x % 14 < 2 && y > 20 && y < 60) || (y >= 39 && y < 41);
      pixels.push_back(static_cast<std::uint8_t>(
          std::clamp(std::lround((ink ? paper * 0.4 : paper) + noise(random)), 0L, 255L)));
    }
  }
  return Pgm(w, h, pixels);
}

// The level of "NAME: automatic threshold LEVEL", or "" when there is none.
std::string ReportedLevel(const std::string& err, const std::string& name) {
  const std::string said = "quillform-trace: " + name + ": automatic threshold ";
  const std::size_t at = err.find(said);
  if (at == std::string::npos) return {};
  return err.substr(at + said.size(), err.find('\n', at) - at - said.size());
}

TEST(CliCleanup, TheReportedAutomaticLevelRepeatsAsAFixedOne) {
  ScratchDir dir;
  const std::string flat = (dir / "flat.pgm").string();
  const std::string scan = (dir / "scan.pgm").string();
  // Grey 60 on grey 200: the level lies between, worked out in the picture tests.
  WriteFile(flat, PgmWithRects(40, 40, {{0, 0, 40, 40, 200}, {10, 10, 20, 20, 60}}));
  WriteFile(scan, RampScan());
  const struct {
    std::string picture;
    std::vector<std::string> args;
    std::string level;  // empty: whatever it is, as long as it repeats
  } cases[] = {
      {flat, {"-k", "auto"}, "0.509"},
      {flat, {"--threshold=auto", "--upscale=2"}, "0.509"},
      {scan, {"-k", "auto"}, ""},
      {scan, {"--scan", "-k", "auto"}, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown + c.picture);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {c.picture, "-o", (dir / "auto.svg").string()});
    const ProgramRun automatic = RunTrace(args);
    ASSERT_EQ(automatic.status, 0) << automatic.err;
    const std::string level = ReportedLevel(automatic.err, c.picture);
    ASSERT_FALSE(level.empty()) << automatic.err;
    EXPECT_EQ(automatic.err, "quillform-trace: " + c.picture + ": automatic threshold " + level + "\n");
    if (!c.level.empty()) {
      EXPECT_EQ(level, c.level);
    }
    const double t = std::strtod(level.c_str(), nullptr);
    EXPECT_GT(t, 0.0);
    EXPECT_LT(t, 1.0);

    args = c.args;
    args.insert(args.end(), {"-k", level, c.picture, "-o", (dir / "fixed.svg").string()});
    const ProgramRun fixed = RunTrace(args);
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(fixed.err, "");
    EXPECT_EQ(ReadFile(dir / "fixed.svg"), ReadFile(dir / "auto.svg"));

    args = c.args;
    args.insert(args.end(), {"-q", c.picture, "-o", (dir / "quiet.svg").string()});
    EXPECT_EQ(RunTrace(args).err, "");
  }
  // At the level 0.5 would have been, the flat picture's patch is the same,
  // but the ramp's dark side differs: the automatic level is no default.
  EXPECT_NE(ReportedLevel(RunTrace({"-k", "auto", scan, "-o", (dir / "a.svg").string()}).err, scan), "0.50");
}

bool Dark(const QImage& image, int x, int y) {
  return qGray(image.pixel(x, y)) < 160;
}
bool Light(const QImage& image, int x, int y) {
  return qGray(image.pixel(x, y)) > 230;
}

// The page rendered at 72 dpi by pdftocairo, or a null image.
QImage RenderPdf(const fs::path& pdf) {
  const fs::path base = pdf.string() + ".render";
  const std::string command =
      "pdftocairo -png -r 72 -singlefile '" + pdf.string() + "' '" + base.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return QImage(QString::fromStdString(base.string() + ".png")).convertToFormat(QImage::Format_Grayscale8);
}

// A one-pixel dot at (8, 6) and a 6 x 6 square at (18, 8) on 30 x 20:
// potrace drops the dot as a speck at the picture's size, but upscaled it is
// N x N pixels and stays; the square must land where it is in the picture.
TEST(CliCleanup, UpscaledExportsKeepThePicturesSizeAndTheDot) {
  for (const char* tool : {"rsvg-convert", "pdfinfo", "pdftocairo"}) {
    if (!ToolInstalled(tool)) GTEST_SKIP() << tool << " is not installed";
  }
  ScratchDir dir;
  const std::string in = (dir / "in.pgm").string();
  WriteFile(in, PgmWithRects(30, 20, {{8, 6, 1, 1, 0}, {18, 8, 6, 6, 0}}));
  for (const char* factor : {"1", "2", "3", "4"}) {
    SCOPED_TRACE(std::string("--upscale=") + factor);
    const bool upscaled = std::string(factor) != "1";
    const std::string svg = (dir / "out.svg").string();
    const std::string pdf = (dir / "out.pdf").string();
    const std::string eps = (dir / "out.eps").string();
    for (const std::string& out : {svg, pdf, eps}) {
      const ProgramRun run = RunTrace({std::string("--upscale=") + factor, in, "-o", out});
      ASSERT_EQ(run.status, 0) << run.err;
    }
    const std::string svgText = ReadFile(svg);
    EXPECT_NE(svgText.find("width=\"30pt\" height=\"20pt\" viewBox=\"0 0 30 20\""), std::string::npos)
        << svgText;
    EXPECT_EQ(std::system(("pdfinfo '" + pdf + "' | grep -q 'Page size: *30 x 20 pts'").c_str()), 0);
    EXPECT_NE(ReadFile(eps).find("%%BoundingBox: 0 0 30 20\n"), std::string::npos);
    for (const QImage& page : {RenderSvg(svg), RenderPdf(pdf)}) {
      ASSERT_EQ(page.width(), 30);
      ASSERT_EQ(page.height(), 20);
      EXPECT_TRUE(Dark(page, 20, 10));  // the square, where the picture has it
      EXPECT_TRUE(Dark(page, 23, 13));
      EXPECT_TRUE(Light(page, 26, 16));  // and no larger
      EXPECT_TRUE(Light(page, 16, 12));  // where an unscaled trace would put the dot
      EXPECT_EQ(Dark(page, 8, 6), upscaled) << qGray(page.pixel(8, 6));
    }
  }
}

TEST(CliCleanup, CompletionOffersTheCleanUpValues) {
  if (!ToolInstalled("bash")) GTEST_SKIP() << "bash is not installed";
  const std::string script =
      "source '" + std::string(QUILLFORM_SOURCE_DIR) +
      "/data/quillform-trace.bash'; COMP_WORDS=(quillform-trace -k a); COMP_CWORD=2; "
      "_quillform_trace; echo \"${COMPREPLY[*]}\"; COMP_WORDS=(quillform-trace --upscale=); "
      "COMP_CWORD=1; _quillform_trace; echo \"${COMPREPLY[*]}\"; "
      "COMP_WORDS=(quillform-trace --sc); COMP_CWORD=1; _quillform_trace; echo \"${COMPREPLY[*]}\"";
  ScratchDir dir;
  const fs::path file = dir / "completion.sh";
  WriteFile(file, script);
  std::FILE* out = ::popen(("bash '" + file.string() + "'").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) text += buffer;
  ::pclose(out);
  EXPECT_EQ(text, "auto\n--upscale=1 --upscale=2 --upscale=3 --upscale=4\n--scan\n");
}

}  // namespace
}  // namespace quillform::test
