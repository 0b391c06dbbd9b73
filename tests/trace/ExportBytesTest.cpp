// SPDX-License-Identifier: GPL-3.0-or-later
// What an export writes, byte for byte: cairo's own output, with the EPS box
// comments as the one rewrite, and the same file from a kept trace as from a
// fresh one.
#include "trace/DrawCurves.h"
#include "trace/EpsPageBox.h"
#include "trace/Potrace.h"
#include "trace/TraceRaster.h"
#include "trace/VectorExport.h"

#include "TraceTestSupport.h"
#include "support/CairoFields.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo-svg.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace quillform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::ReadFileBytes;
using testing::ScratchFolder;

constexpr VectorFormat kFormats[] = {VectorFormat::Pdf, VectorFormat::Svg, VectorFormat::Eps};

// Cairo writing the trace straight to a file of its own, in EPS mode.
std::string CairoOwnEps(const fs::path& path, const potrace_state_t* trace, int w, int h) {
  cairo_surface_t* surface = cairo_ps_surface_create(path.c_str(), w, h);
  cairo_ps_surface_set_eps(surface, 1);
  cairo_t* cr = cairo_create(surface);
  DrawCurves(cr, trace, h);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return ReadFileBytes(path);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Apart from its box comments, an exported EPS file is what cairo writes.
TEST(EpsExportBytes, OnlyTheBoxCommentsDifferFromCairosOwn) {
  ScratchFolder folder;
  const BitmapPtr bitmap = testing::ShapesBitmap();
  const PotraceParamPtr params = DefaultTraceParams();
  const PotraceStatePtr trace = TraceBitmap(*params, *bitmap);
  ASSERT_TRUE(IsCompleteTrace(trace.get()));
  const std::string own =
      test::Blanked(CairoOwnEps(folder.path() / "own.eps", trace.get(), bitmap->w, bitmap->h));
  const fs::path target = folder.path() / "export.eps";
  const ExportResult result = WriteVectorFile(VectorFormat::Eps, target, *bitmap, *params);
  ASSERT_TRUE(result) << result.message;
  const std::string exported = test::Blanked(ReadFileBytes(target));

  const std::vector<std::string> own_lines = Lines(own);
  const std::vector<std::string> exported_lines = Lines(exported);
  ASSERT_EQ(own_lines.size(), exported_lines.size());
  ASSERT_EQ(own.back(), exported.back());
  int rewritten = 0;
  for (std::size_t i = 0; i < own_lines.size(); ++i) {
    if (own_lines[i] == exported_lines[i]) continue;
    ++rewritten;
    const std::string_view line = own_lines[i];
    const std::string name(line.substr(0, line.find(':') + 1));
    EXPECT_TRUE(name == "%%BoundingBox:" || name == "%%HiResBoundingBox:" || name == "%%PageBoundingBox:")
        << "line " << i << " changed: " << line;
    EXPECT_EQ(exported_lines[i], name + " 0 0 120 80");
  }
  EXPECT_EQ(rewritten, 2);  // cairo 1.16 writes %%BoundingBox and %%PageBoundingBox
}

// The box rewrite does not depend on how cairo cuts its output into pieces,
// touches only comments at the start of a line, and stops after the page setup.
TEST(EpsPageBox, RewritesBoxCommentsInPiecesOfAnySize) {
  const std::string input =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 10 2 60 43\n%%HiResBoundingBox: 1.5 2 3 4\n"
      "x %%BoundingBox: 1 2 3 4\n%%EndComments\n%%Page: 1 1\n%%PageBoundingBox: 10 2 60 43\n"
      "%%EndPageSetup\n%%BoundingBox: 5 5 5 5\nq 10 2 50 41 rectclip\n%%EOF";
  const std::string expected =
      "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 64 48\n%%HiResBoundingBox: 0 0 64 48\n"
      "x %%BoundingBox: 1 2 3 4\n%%EndComments\n%%Page: 1 1\n%%PageBoundingBox: 0 0 64 48\n"
      "%%EndPageSetup\n%%BoundingBox: 5 5 5 5\nq 10 2 50 41 rectclip\n%%EOF";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, input.size()}) {
    std::string output;
    EpsPageBox box(64, 48, [&output](const char* data, std::size_t size) {
      output.append(data, size);
      return true;
    });
    for (std::size_t at = 0; at < input.size(); at += piece)
      ASSERT_TRUE(box.Write(input.data() + at, std::min(piece, input.size() - at)));
    ASSERT_TRUE(box.Finish());
    EXPECT_EQ(output, expected) << "pieces of " << piece;
  }
  // A failing sink is reported.
  EpsPageBox failing(1, 1, [](const char*, std::size_t) { return false; });
  EXPECT_FALSE(failing.Write("%%BoundingBox: 1 1 1 1\n", 23));
}

// A file written from the trace kept behind the screen raster is byte for byte
// the file that a fresh trace writes, in every format.
TEST(KeptTraceExport, WritesTheSameBytesAsAFreshTrace) {
  ScratchFolder folder;
  BitmapPtr bitmap = testing::ShapesBitmap();
  testing::FillPictureDisc(*bitmap, 30, 60, 9, true);
  const PotraceParamPtr params = DefaultTraceParams();
  PotraceStatePtr kept;
  const TraceRaster raster = RenderTraceRaster(params.get(), bitmap.get(), &kept);
  ASSERT_TRUE(raster.HasPixels());
  ASSERT_NE(kept, nullptr);

  for (const VectorFormat format : kFormats) {
    const std::string suffix(FileSuffix(format));
    SCOPED_TRACE(suffix);
    const fs::path fresh = folder.path() / ("fresh." + suffix);
    const fs::path reused = folder.path() / ("kept." + suffix);
    const ExportResult fresh_result = WriteVectorFile(format, fresh, *bitmap, *params);
    const ExportResult kept_result = WriteVectorFile(format, reused, bitmap->w, bitmap->h, *kept);
    ASSERT_TRUE(fresh_result) << fresh_result.message;
    ASSERT_TRUE(kept_result) << kept_result.message;
    const std::string fresh_bytes = ReadFileBytes(fresh);
    ASSERT_GT(fresh_bytes.size(), 500u);
    EXPECT_EQ(test::Blanked(ReadFileBytes(reused)), test::Blanked(fresh_bytes));
  }

  // The raster is the one drawn without keeping the trace.
  const TraceRaster plain = RenderTraceRaster(params.get(), bitmap.get());
  ASSERT_EQ(plain.stride, raster.stride);
  EXPECT_EQ(std::memcmp(plain.pixels, raster.pixels, static_cast<std::size_t>(raster.stride) * raster.height),
            0);
}

// Nothing is kept when there is nothing to keep: no bitmap, or a raster too
// large to trace; a kept trace from before is dropped.
TEST(KeptTraceExport, NoTraceIsKeptWithoutARaster) {
  const PotraceParamPtr params = DefaultTraceParams();
  const BitmapPtr small = testing::ShapesBitmap();
  PotraceStatePtr kept;
  (void)RenderTraceRaster(params.get(), small.get(), &kept);
  ASSERT_NE(kept, nullptr);
  (void)RenderTraceRaster(params.get(), nullptr, &kept);
  EXPECT_EQ(kept, nullptr);

  BitmapPtr wide = NewBitmap(40000, 2);
  ASSERT_NE(wide, nullptr);
  testing::FillPictureRect(*wide, 0, 0, 40000, 2);
  (void)RenderTraceRaster(params.get(), small.get(), &kept);
  (void)RenderTraceRaster(params.get(), wide.get(), &kept);
  EXPECT_EQ(kept, nullptr);
}

// An incomplete trace handed in is refused, and nothing is written.
TEST(KeptTraceExport, IncompleteTraceIsRefused) {
  ScratchFolder folder;
  testing::PathList partial;
  partial.Polygon('+', testing::Square(10, 10, 20, 20)).set_status(POTRACE_STATUS_INCOMPLETE);
  const fs::path target = folder.path() / "partial.svg";
  const ExportResult result = WriteVectorFile(VectorFormat::Svg, target, 30, 30, *partial.state());
  EXPECT_FALSE(result);
  EXPECT_EQ(result.message, "Could not write \"" + target.string() + "\": the picture could not be traced.");
  EXPECT_TRUE(folder.Names().empty());
}

}  // namespace
}  // namespace quillform
