// SPDX-License-Identifier: GPL-3.0-or-later
// Fixtures shared by the trace tests: hand-built path lists, bitmaps drawn in
// picture coordinates, grey images to compare, scratch folders and outside tools.
#pragma once

#include "bitmap/Bitmap.h"
#include "support/ScratchDir.h"
#include "support/Tools.h"
#include "trace/VectorExport.h"

#include <cairo.h>
#include <potracelib.h>

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quillform::testing {

struct Point {
  double x;
  double y;
};

// A path list built by hand, in potrace's coordinates (y grows upwards). The
// nodes and arrays live as long as the object; never give its state to
// potrace_state_free.
class PathList {
 public:
  PathList();
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;

  // A polygon of corner segments through `vertices`: segment i has its corner at
  // vertex i and ends halfway to the next one. Point 0 of each segment is set far
  // off the page, so using it would show.
  PathList& Polygon(int sign, const std::vector<Point>& vertices);
  // A circle of four Bezier segments, counter-clockwise unless `reversed`.
  PathList& Circle(int sign, Point centre, double radius, bool reversed = false);
  // A path with no segments at all.
  PathList& Empty(int sign);

  void set_status(int status) noexcept { state_.status = status; }
  [[nodiscard]] const potrace_state_t* state() const noexcept { return &state_; }

 private:
  PathList& Add(int sign, std::vector<int> tags, std::vector<std::array<potrace_dpoint_t, 3>> segs);
  void Relink();

  struct Node {
    potrace_path_t path{};
    std::vector<int> tags;
    std::vector<std::array<potrace_dpoint_t, 3>> segments;
  };
  std::deque<Node> nodes_;
  potrace_state_t state_{};
};

// Axis-aligned square as corner points, counter-clockwise (an outline) or
// clockwise (a hole).
std::vector<Point> Square(double x0, double y0, double x1, double y1, bool clockwise = false);

// Sets pixel (x, row) of the picture, row 0 being the top of the picture.
void SetPicturePixel(potrace_bitmap_t& bitmap, int x, int row, bool black = true);
void FillPictureRect(potrace_bitmap_t& bitmap, int x0, int row0, int x1, int row1);
void FillPictureDisc(potrace_bitmap_t& bitmap, double cx, double crow, double radius, bool black);

// 120 x 80: a 20 x 20 block at the top-left, a ring (outline with a hole) and a disc.
BitmapPtr ShapesBitmap();

// A 5100 x 6600 page (US letter at 600 dpi) of serif text set by cairo's toy
// text API in lines from the top margin down, thresholded at half.
BitmapPtr TextPage(double font_size, double line_height, double margin);

// Grey levels, 0 black to 255 white, rows from the top.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> grey;
  [[nodiscard]] int at(int x, int y) const { return grey[static_cast<std::size_t>(y) * width + x]; }
};

// Reads an ARGB32 or RGB24 image surface, composited over white.
GreyImage GreyFromSurface(cairo_surface_t* surface);
std::optional<GreyImage> GreyFromPng(const std::filesystem::path& png);

// Compares a file's rendering with the screen raster. Pixels whose 3 x 3
// neighbourhood on screen is solid black or solid white must agree within
// kSolidTolerance grey levels; pixels on or beside an antialiased edge may differ
// freely, as renderers antialias differently. The mean difference over the whole
// image must stay below kMeanTolerance. Returns an empty string when they match.
inline constexpr int kSolidTolerance = 8;
inline constexpr double kMeanTolerance = 2.0;
std::string CompareRenderings(const GreyImage& screen, const GreyImage& file);

// The trace tests' scratch folder leaves "t:" alone: some tests hold two at once.
class ScratchFolder : public test::ScratchDir {
 public:
  ScratchFolder() : ScratchDir(TempNames::kLeftAlone) {}
};

inline bool ToolAvailable(const std::string& name) {
  return test::ToolInstalled(name);
}
// Runs a shell command; returns its exit status and, if asked, stdout and stderr.
int RunCommand(const std::string& command, std::string* output = nullptr);
std::string ShellQuote(const std::string& text);

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Runs write with the process's file size limit set to bytes (and SIGXFSZ
// ignored, so the write fails with EFBIG instead of ending the test), then
// restores both. A limit that cannot be set is a test failure.
ExportResult WithFileSizeLimit(std::uint64_t bytes, const std::function<ExportResult()>& write);

}  // namespace quillform::testing
