// SPDX-License-Identifier: GPL-3.0-or-later
// Many pictures on many threads: -j 1 and -j 8 give the same files, and each
// file is the trace of its own picture. CI also runs this under
// ThreadSanitizer (preset tsan).
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "bitmap/ReadBitmap.h"
#include "picture/Decoders.h"
#include "picture/PictureResult.h"
#include "picture/PictureToPpm.h"
#include "trace/ColourTrace.h"
#include "trace/Potrace.h"
#include "trace/VectorExport.h"

namespace quillform::test {
namespace {

// Picture i: its own size and its own scattered rectangles and grey levels.
std::string Picture(int i) {
  const int w = 60 + (i * 37) % 140;
  const int h = 50 + (i * 53) % 120;
  std::vector<Rect> rects;
  unsigned state = static_cast<unsigned>(i) * 2654435761U + 7;
  const auto next = [&state](int range) {
    state = state * 1103515245U + 12345U;
    return static_cast<int>((state >> 16) % static_cast<unsigned>(range));
  };
  for (int r = 0; r < 4 + i % 9; ++r) {
    const int x = next(w - 4);
    const int y = next(h - 4);
    rects.push_back({x, y, 1 + next(w - x - 1), 1 + next(h - y - 1), static_cast<std::uint8_t>(next(256))});
  }
  return PgmWithRects(w, h, rects);
}

TEST(CliParallel, OneJobAndEightJobsWriteTheSameFiles) {
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(EnsureTempDir(&error)) << error;
  constexpr int kPictures = 50;
  std::vector<std::string> pictures;
  for (int i = 0; i < kPictures; ++i) {
    pictures.push_back((dir / Numbered("pic", i, ".pgm")).string());
    WriteFile(pictures.back(), Picture(i));
  }
  const auto run = [&](const std::vector<std::string>& options, const std::string& out) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-d", out});
    args.insert(args.end(), pictures.begin(), pictures.end());
    return RunTrace(args);
  };
  const std::string one = dir.Dir("one");
  const std::string eight = dir.Dir("eight");
  const ProgramRun serial = run({"-j", "1"}, one);
  ASSERT_EQ(serial.status, 0) << serial.err;
  const ProgramRun parallel = run({"-j", "8"}, eight);
  ASSERT_EQ(parallel.status, 0) << parallel.err;

  const PotraceParamPtr params = DefaultTraceParams();
  for (int i = 0; i < kPictures; ++i) {
    const std::string name = Numbered("pic", i, ".svg");
    SCOPED_TRACE(name);
    const std::string a = Blanked(ReadFile(fs::path(one) / name));
    const std::string b = Blanked(ReadFile(fs::path(eight) / name));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
    // The trace of its own picture, made here on one thread.
    ASSERT_EQ(PictureToPpm(pictures[static_cast<std::size_t>(i)].c_str(), "t:temp"), kPictureOk);
    std::FILE* temp = OpenForReading("t:temp");
    ASSERT_NE(temp, nullptr);
    BitmapPtr bitmap;
    ASSERT_EQ(ReadBitmap(temp, 0.5, bitmap), kReadOk);
    std::fclose(temp);
    const fs::path expected = dir / "expected.svg";
    ASSERT_TRUE(WriteVectorFile(VectorFormat::Svg, expected, *bitmap, *params));
    EXPECT_EQ(b, Blanked(ReadFile(expected)));
  }
}

TEST(CliParallel, OptionsAndFormatsAgreeAcrossJobCounts) {
  ScratchDir dir;
  std::vector<std::string> pictures;
  for (int i = 0; i < 24; ++i) {
    pictures.push_back((dir / Numbered("pic", i, ".pgm")).string());
    WriteFile(pictures.back(), Picture(100 + i));
  }
  for (const char* format : {"pdf", "eps"}) {
    SCOPED_TRACE(format);
    std::vector<std::string> outs;
    for (const char* jobs : {"1", "6"}) {
      const std::string out = dir.Dir(std::string(format) + jobs);
      std::vector<std::string> args{"-j", jobs, "-f",  format, "-z", "random", "-t",
                                    "0",  "-k", "0.6", "-i",   "-d", out};
      args.insert(args.end(), pictures.begin(), pictures.end());
      const ProgramRun r = RunTrace(args);
      ASSERT_EQ(r.status, 0) << r.err;
      outs.push_back(out);
    }
    for (int i = 0; i < 24; ++i) {
      const std::string name = Numbered("pic", i, ".") + format;
      EXPECT_EQ(Blanked(ReadFile(fs::path(outs[0]) / name)), Blanked(ReadFile(fs::path(outs[1]) / name)))
          << name;
    }
  }
}

// Colour pictures on many jobs, each job's layers on threads of their own:
// the files agree with one job at a time and with the core tracing each
// picture on a single thread.
TEST(CliParallel, ColourJobsWriteTheFilesOfOneThread) {
  ScratchDir dir;
  std::vector<std::string> pictures;
  for (int i = 0; i < 12; ++i) {
    // Picture i's grey rectangles, each grey standing for a colour of its own.
    const std::string pgm = Picture(200 + i);
    const std::size_t body = pgm.find("\n255\n") + 5;  // after the header
    std::string ppm = "P6" + pgm.substr(2, body - 2);
    for (std::size_t k = body; k < pgm.size(); ++k) {
      const auto g = static_cast<unsigned char>(pgm[k]);
      ppm += static_cast<char>(g);
      ppm += static_cast<char>((g * 7U) & 0xffU);
      ppm += static_cast<char>(255U - g);
    }
    pictures.push_back((dir / Numbered("pic", i, ".ppm")).string());
    WriteFile(pictures.back(), ppm);
  }
  std::vector<std::string> outs;
  for (const char* jobs : {"1", "6"}) {
    const std::string out = dir.Dir(std::string("colour") + jobs);
    std::vector<std::string> args{"-j", jobs, "-c", "6", "-d", out};
    args.insert(args.end(), pictures.begin(), pictures.end());
    const ProgramRun r = RunTrace(args);
    ASSERT_EQ(r.status, 0) << r.err;
    outs.push_back(out);
  }
  const PotraceParamPtr params = DefaultTraceParams();
  for (int i = 0; i < 12; ++i) {
    const std::string name = Numbered("pic", i, ".svg");
    SCOPED_TRACE(name);
    const std::string serial = Blanked(ReadFile(fs::path(outs[0]) / name));
    ASSERT_FALSE(serial.empty());
    EXPECT_EQ(serial, Blanked(ReadFile(fs::path(outs[1]) / name)));
    QImage image;
    ASSERT_EQ(ReadPicture(pictures[static_cast<std::size_t>(i)].c_str(), image, 0), kPictureOk);
    ColourTrace trace;
    ASSERT_EQ(TraceInColour(image, 6, *params, trace, 1), kPictureOk);
    const fs::path expected = dir / "expected.svg";
    ASSERT_TRUE(WriteVectorFile(VectorFormat::Svg, expected, trace));
    EXPECT_EQ(serial, Blanked(ReadFile(expected)));
  }
}

}  // namespace
}  // namespace quillform::test
