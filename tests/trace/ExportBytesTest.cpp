// SPDX-License-Identifier: GPL-3.0-or-later
// What an export writes, byte for byte: cairo's own output, with the EPS box
// comments and the EPS page's compact drawing as the rewrites, and the same file from a kept trace as from a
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

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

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

// The page's drawing in an exported EPS: ASCII85 (read here by its
// definition), then deflated (read by zlib).
std::string DecodedBody(const std::string& file) {
  const std::string start = "currentfile /ASCII85Decode filter /FlateDecode filter cvx exec\n";
  const std::size_t from = file.find(start);
  const std::size_t to = file.find("~>", from);
  if (from == std::string::npos || to == std::string::npos) return {};
  std::string bytes;
  std::uint32_t word = 0;
  int count = 0;
  for (std::size_t i = from + start.size(); i < to; ++i) {
    const char c = file[i];
    if (c == ' ' || c == '\n') continue;
    if (c == 'z' && count == 0) {
      bytes.append(4, '\0');
      continue;
    }
    word = word * 85 + static_cast<std::uint32_t>(c - '!');
    if (++count == 5) {
      for (int k = 3; k >= 0; --k) bytes += static_cast<char>((word >> (8 * k)) & 0xffU);
      word = 0;
      count = 0;
    }
  }
  if (count > 0) {
    const int kept = count - 1;
    for (int k = count; k < 5; ++k) word = word * 85 + 84;
    for (int k = 3; k >= 4 - kept; --k) bytes += static_cast<char>((word >> (8 * k)) & 0xffU);
  }
  std::string text(bytes.size() * 20 + 1024, '\0');
  uLongf size = text.size();
  if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
                 bytes.size()) != Z_OK)
    return {};
  text.resize(size);
  return text;
}

// The points of a PostScript drawing, made absolute: m, l, c as cairo writes
// them, and rlineto and rcurveto under the names v and y.
std::vector<double> Points(const std::string& drawing) {
  std::vector<double> points;
  std::vector<double> operands;
  double x = 0, y = 0;
  std::istringstream in(drawing);
  for (std::string token; in >> token;) {
    char* end = nullptr;
    const double value = std::strtod(token.c_str(), &end);
    if (end != token.c_str() && *end == '\0') {
      operands.push_back(value);
      continue;
    }
    const bool relative = token == "v" || token == "y";
    if (token == "m" || token == "l" || token == "c" || relative) {
      for (std::size_t k = 0; k + 1 < operands.size(); k += 2) {
        points.push_back(relative ? x + operands[k] : operands[k]);
        points.push_back(relative ? y + operands[k + 1] : operands[k + 1]);
      }
      x = points[points.size() - 2];
      y = points.back();
    }
    operands.clear();
  }
  return points;
}

// An exported EPS file is cairo's own but for its box comments, the level it
// needs (3, for the deflated drawing) and the two names it defines; its page
// draws cairo's points to within half a hundredth of a point.
TEST(EpsExportBytes, CairosOwnWithTheBoxTheLevelAndACompactDrawing) {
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

  const std::string setup_end = "%%EndPageSetup\n";
  const std::string page_end = "showpage\n";
  const std::size_t own_body = own.find(setup_end) + setup_end.size();
  const std::size_t exported_body = exported.find(setup_end) + setup_end.size();
  ASSERT_NE(own.find(setup_end), std::string::npos);
  ASSERT_NE(exported.find(setup_end), std::string::npos);
  EXPECT_EQ(own.substr(own.find(page_end)), exported.substr(exported.find(page_end)));

  std::vector<std::string> own_lines = Lines(own.substr(0, own_body));
  const std::vector<std::string> exported_lines = Lines(exported.substr(0, exported_body));
  const auto defined = std::find(own_lines.begin(), own_lines.end(), "%%EndProlog");
  ASSERT_NE(defined, own_lines.end());
  own_lines.insert(defined, {"/v { rlineto } bind def", "/y { rcurveto } bind def"});
  ASSERT_EQ(own_lines.size(), exported_lines.size());
  int rewritten = 0;
  for (std::size_t i = 0; i < own_lines.size(); ++i) {
    if (own_lines[i] == exported_lines[i]) continue;
    ++rewritten;
    const std::string_view line = own_lines[i];
    const std::string name(line.substr(0, line.find(':') + 1));
    if (name == "%%LanguageLevel:") {
      EXPECT_EQ(exported_lines[i], "%%LanguageLevel: 3");
      continue;
    }
    EXPECT_TRUE(name == "%%BoundingBox:" || name == "%%HiResBoundingBox:" || name == "%%PageBoundingBox:")
        << "line " << i << " changed: " << line;
    EXPECT_EQ(exported_lines[i], name + " 0 0 120 80");
  }
  EXPECT_EQ(rewritten, 3);  // cairo 1.16 writes %%BoundingBox, %%PageBoundingBox and level 2

  const std::vector<double> own_points = Points(own.substr(own_body, own.find(page_end) - own_body));
  const std::vector<double> exported_points = Points(DecodedBody(exported));
  ASSERT_GT(own_points.size(), 20U);
  ASSERT_EQ(own_points.size(), exported_points.size());
  for (std::size_t i = 0; i < own_points.size(); ++i)
    EXPECT_NEAR(own_points[i], exported_points[i], 0.0056) << "coordinate " << i;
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
