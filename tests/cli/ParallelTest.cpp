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
#include "bitmap/Bitmap.h"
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

// A tall page of the given kind: lines of noisy grey marks 24 rows high, 8
// white rows apart, so the page is cut between its lines and traced while
// the rows below are still being decoded.
QImage TallPage(QImage::Format format, unsigned seed) {
  constexpr int kWidth = 301;
  constexpr int kHeight = 720;
  // Made pixel by pixel in each format: Qt's own conversions run on its
  // thread pool, which ThreadSanitizer cannot follow.
  QImage page(kWidth, kHeight, format);
  if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono) {
    QList<QRgb> table;
    for (int g = 0; g < (format == QImage::Format_Mono ? 2 : 256); ++g)
      table.push_back(format == QImage::Format_Mono ? qRgb(g * 255, g * 255, g * 255) : qRgb(g, g, g));
    page.setColorTable(table);
  }
  unsigned state = seed;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int grey = 255;
      if (y % 32 < 24) {
        state = state * 1103515245U + 12345U;
        if ((state >> 16) % 4 == 0) grey = static_cast<int>((state >> 20) % 256);
      }
      if (format == QImage::Format_Mono)
        page.setPixel(x, y, grey >= 128 ? 1U : 0U);
      else if (format == QImage::Format_Indexed8)
        page.setPixel(x, y, static_cast<uint>(grey));
      else if (format == QImage::Format_Grayscale8)
        page.scanLine(y)[x] = static_cast<uchar>(grey);
      else
        page.setPixel(x, y, qRgba(grey, 255 - grey / 2, grey / 3, 255));
    }
  }
  return page;
}

// Tall PNG pages of each kind, on one job with all its threads and on
// several: every file is the window's export of its picture.
TEST(CliParallel, TallPngPagesGiveTheWindowsExport) {
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(EnsureTempDir(&error)) << error;
  const QImage::Format formats[] = {QImage::Format_Grayscale8, QImage::Format_Indexed8, QImage::Format_RGB32,
                                    QImage::Format_ARGB32, QImage::Format_Mono};
  std::vector<std::string> pictures;
  unsigned seed = 1;
  for (const QImage::Format format : formats) {
    pictures.push_back((dir / Numbered("page", static_cast<int>(pictures.size()), ".png")).string());
    ASSERT_TRUE(TallPage(format, seed++).save(QString::fromStdString(pictures.back()), "PNG"));
  }
  const PotraceParamPtr params = DefaultTraceParams();
  for (const bool invert : {false, true}) {
    std::vector<std::string> expected;  // the window's export of each picture
    for (const std::string& picture : pictures) {
      ASSERT_EQ(PictureToPpm(picture.c_str(), "t:temp"), kPictureOk);
      std::FILE* temp = OpenForReading("t:temp");
      ASSERT_NE(temp, nullptr);
      BitmapPtr bitmap;
      ASSERT_EQ(ReadBitmap(temp, 0.6, bitmap), kReadOk);
      std::fclose(temp);
      if (invert) InvertBitmap(*bitmap);
      const fs::path file = dir / "expected.svg";
      ASSERT_TRUE(WriteVectorFile(VectorFormat::Svg, file, *bitmap, *params));
      expected.push_back(Blanked(ReadFile(file)));
    }
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string(invert ? "-i, " : "") + "-j " + jobs);
      const std::string out = dir.Dir(std::string("out") + jobs + (invert ? "i" : ""));
      std::vector<std::string> args{"-j", jobs, "-k", "0.6", "-d", out};
      if (invert) args.emplace_back("-i");
      args.insert(args.end(), pictures.begin(), pictures.end());
      const ProgramRun r = RunTrace(args);
      ASSERT_EQ(r.status, 0) << r.err;
      for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string name = Numbered("page", static_cast<int>(i), ".svg");
        EXPECT_EQ(Blanked(ReadFile(fs::path(out) / name)), expected[i]) << name;
      }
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
