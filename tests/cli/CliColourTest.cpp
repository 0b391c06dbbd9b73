// SPDX-License-Identifier: GPL-3.0-or-later
// quillform-trace -c from the outside: the files it writes, rendered by
// pdftocairo, rsvg-convert and ghostscript, show the picture's flat colours
// where the picture has them, on a page of the picture's size.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "support/Tools.h"

namespace quillform::test {
namespace {

// Draws flat-coloured boxes into a PPM, has quillform-trace trace it, and checks the colours that
// come out. One test renders each output format back to pixels with an outside tool and compares a
// point in every box with the colour it was drawn in. The other looks at the messages on standard
// error and at the fill colours in the SVG text. The same box list serves as input and as expected
// result, so a box must stay visible at its sample point.
struct Box {
  int x, y, w, h;
  std::uint8_t r, g, b;
};

// A raw PPM: a ground colour with boxes drawn in order.
std::string Ppm(int w, int h, const std::vector<Box>& boxes) {
  std::string file = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The first box is the ground: it colours pixels that no box covers, so the list must not be
      // empty. Later boxes paint over earlier ones.
      const Box* top = &boxes.front();
      for (const Box& b : boxes) {
        if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) top = &b;
      }
      file += static_cast<char>(top->r);
      file += static_cast<char>(top->g);
      file += static_cast<char>(top->b);
    }
  }
  return file;
}

TEST(CliColour, EveryFormatShowsThePicturesColoursOnItsPage) {
  // Four colours, to match the "-c 4" below. The three inner boxes do not overlap, and the
  // ground's sample point (2, 2) lies outside them all.
  const std::vector<Box> boxes = {{0, 0, 80, 50, 240, 235, 220},
                                  {5, 5, 30, 30, 200, 30, 40},
                                  {40, 10, 30, 20, 30, 80, 180},
                                  {15, 38, 55, 8, 20, 20, 20}};
  ScratchDir dir;
  const std::string in = (dir / "in.ppm").string();
  WriteFile(in, Ppm(80, 50, boxes));
  const struct {
    std::string suffix;
    std::string tool;
    std::string render;  // %in, %out
  } formats[] = {
      {"pdf", "pdftocairo", "pdftocairo -png -r 72 -singlefile %in %stem"},
      {"svg", "rsvg-convert", "rsvg-convert -d 72 -p 72 -o %out %in"},
      {"eps", "gs", "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -dEPSCrop -sOutputFile=%out %in"},
  };
  for (const auto& f : formats) {
    SCOPED_TRACE(f.suffix);
    if (!ToolInstalled(f.tool)) GTEST_SKIP() << f.tool << " is not installed";
    const std::string out = (dir / ("out." + f.suffix)).string();
    const ProgramRun run = RunTrace({"-c", "4", "-o", out, in});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string command = f.render;
    const auto put = [&command](const std::string& key, const std::string& value) {
      // Each search starts again from the beginning, so a value must not contain its own key or
      // the loop would not end.
      for (std::size_t at = command.find(key); at != std::string::npos; at = command.find(key))
        command.replace(at, key.size(), "'" + value + "'");
    };
    put("%in", out);
    put("%out", out + ".png");
    put("%stem", out);
    ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
    const QImage drawn = QImage(QString::fromStdString(out + ".png")).convertToFormat(QImage::Format_RGB32);
    // At 72 dpi one point is one pixel, so a page of the picture's size renders as exactly 80 x
    // 50.
    ASSERT_EQ(drawn.width(), 80);
    ASSERT_EQ(drawn.height(), 50);
    for (const Box& b : boxes) {
      // Two pixels inside each box's own part.
      const int x = b.x + 2;
      const int y = b.y + 2;
      const QRgb px = drawn.pixel(x, y);
      // The margin of 3 per channel leaves room for rounding in the tracing and the rendering.
      EXPECT_NEAR(qRed(px), b.r, 3) << x << "," << y;
      EXPECT_NEAR(qGreen(px), b.g, 3) << x << "," << y;
      EXPECT_NEAR(qBlue(px), b.b, 3) << x << "," << y;
    }
  }
}

TEST(CliColour, TheAutomaticCountIsSaidUnlessQuiet) {
  ScratchDir dir;
  const std::string in = (dir / "in.ppm").string();
  WriteFile(in,
            Ppm(40, 30,
                {{0, 0, 40, 30, 255, 255, 255}, {5, 5, 20, 10, 200, 30, 40}, {10, 18, 25, 8, 30, 80, 180}}));
  const ProgramRun run = RunTrace({"--colors=auto", "-o", (dir / "a.svg").string(), in});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(in + ": automatic colour count 3\n"), std::string::npos) << run.err;
  const ProgramRun quiet = RunTrace({"-q", "-c", "auto", "-o", (dir / "b.svg").string(), in});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  // Without -c the file is the black-and-white one: one black fill, no colour.
  const ProgramRun plain = RunTrace({"-o", (dir / "c.svg").string(), in});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string svg = ReadFile(dir / "c.svg");
  EXPECT_GT(Count(svg, "fill:rgb(0%,0%,0%)"), 0U);
  // Equal counts mean that no fill has another colour; the check above rules out both being zero.
  EXPECT_EQ(Count(svg, "fill:rgb("), Count(svg, "fill:rgb(0%,0%,0%)"));
}

}  // namespace
}  // namespace quillform::test
