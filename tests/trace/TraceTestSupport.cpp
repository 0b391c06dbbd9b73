// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceTestSupport.h"
#include "support/MaskBitmap.h"
#include "trace/Cairo.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>

namespace quillform::testing {

namespace {

// In a corner segment potrace gives meaning only to c[1], the corner, and c[2], the end. Code that
// wrongly reads c[0] from a hand-built polygon gets this point and draws a spike far up and to the
// left.
constexpr potrace_dpoint_t kFarOff{-1.0e4, 1.0e4};

potrace_dpoint_t P(Point p) {
  return {p.x, p.y};
}

}  // namespace

// The state starts zeroed, so until the first Add this is a finished trace with a null plist.
PathList::PathList() {
  state_.status = POTRACE_STATUS_OK;
}

// Each call appends one path and relinks the list, so state() is usable after every call and the
// builders can be chained. The vectors move into the node before their data pointers are taken;
// changing a node's vectors later would leave curve.tag and curve.c dangling. Fields not set here,
// such as area, childlist and sibling, stay zero.
PathList& PathList::Add(int sign, std::vector<int> tags, std::vector<std::array<potrace_dpoint_t, 3>> segs) {
  // A deque keeps existing elements in place when it grows at the end, so the next pointers
  // between nodes stay valid.
  Node& node = nodes_.emplace_back();
  node.tags = std::move(tags);
  node.segments = std::move(segs);
  node.path.sign = sign;
  node.path.curve.n = static_cast<int>(node.tags.size());
  node.path.curve.tag = node.tags.empty() ? nullptr : node.tags.data();
  node.path.curve.c =
      node.segments.empty() ? nullptr : reinterpret_cast<potrace_dpoint_t(*)[3]>(node.segments.data());
  Relink();
  return *this;
}

// Walks from the back so that each node's successor is already known. For nodes A, B, C it sets C
// to null, B to C and A to B, leaving plist at A: paths appear in the order they were added.
void PathList::Relink() {
  potrace_path_t* next = nullptr;
  for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it) {
    it->path.next = next;
    next = &it->path;
  }
  state_.plist = next;
}

// For the square (10, 10) to (20, 20), segment 0 has its corner at (10, 10) and ends at (15, 10),
// while segment 3 turns at (10, 20) and ends at (10, 15). A potrace curve starts where its last
// segment ends, so that midpoint closes the outline.
PathList& PathList::Polygon(int sign, const std::vector<Point>& v) {
  std::vector<int> tags;
  std::vector<std::array<potrace_dpoint_t, 3>> segs;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Point a = v[i];
    // The modulo joins the last vertex to the first. With no vertices the loop never runs, and the
    // result is a path without segments.
    const Point b = v[(i + 1) % v.size()];
    tags.push_back(POTRACE_CORNER);
    segs.push_back({kFarOff, P(a), potrace_dpoint_t{(a.x + b.x) / 2, (a.y + b.y) / 2}});
  }
  return Add(sign, std::move(tags), std::move(segs));
}

PathList& PathList::Circle(int sign, Point c, double r, bool reversed) {
  // Four quarter arcs; kappa places the control points of a near-perfect circle.
  const double k = 0.5522847498 * r;
  // Negating the angles reverses the direction of travel, but both directions start at the
  // rightmost point.
  const double dir = reversed ? -1.0 : 1.0;
  std::vector<int> tags;
  std::vector<std::array<potrace_dpoint_t, 3>> segs;
  for (int q = 0; q < 4; ++q) {
    const double a0 = dir * q * std::numbers::pi / 2;
    const double a1 = dir * (q + 1) * std::numbers::pi / 2;
    const Point s{c.x + r * std::cos(a0), c.y + r * std::sin(a0)};
    const Point e{c.x + r * std::cos(a1), c.y + r * std::sin(a1)};
    // Unit tangents in the direction of travel. With the centre at the origin and r = 10, the
    // first arc runs from (10, 0) to (0, 10) with controls near (10, 5.52) and (5.52, 10).
    const Point t0{-std::sin(a0) * dir, std::cos(a0) * dir};
    const Point t1{-std::sin(a1) * dir, std::cos(a1) * dir};
    tags.push_back(POTRACE_CURVETO);
    segs.push_back({potrace_dpoint_t{s.x + k * t0.x, s.y + k * t0.y},
                    potrace_dpoint_t{e.x - k * t1.x, e.y - k * t1.y}, P(e)});
  }
  return Add(sign, std::move(tags), std::move(segs));
}

PathList& PathList::Empty(int sign) {
  return Add(sign, {}, {});
}

// The winding holds for x0 < x1 and y0 < y1 with y growing upwards. Reversing also moves the
// starting corner from (x0, y0) to (x0, y1).
std::vector<Point> Square(double x0, double y0, double x1, double y1, bool clockwise) {
  std::vector<Point> v{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  if (clockwise) std::reverse(v.begin(), v.end());
  return v;
}

// Bitmap rows count from the bottom, so in an 80-row bitmap picture row 0 is y 79.
void SetPicturePixel(potrace_bitmap_t& bitmap, int x, int row, bool black) {
  SetPixel(bitmap, x, bitmap.h - 1 - row, black);
}

// x1 and row1 are exclusive: (0, 0, 20, 20) fills columns and rows 0 to 19.
void FillPictureRect(potrace_bitmap_t& bitmap, int x0, int row0, int x1, int row1) {
  for (int row = row0; row < row1; ++row)
    for (int x = x0; x < x1; ++x) SetPicturePixel(bitmap, x, row);
}

// Tests pixel centres, hence the 0.5: centre 70 and radius 25 cover columns 45 to 94 on row 40.
// Scanning the whole bitmap clips the disc at its edges.
void FillPictureDisc(potrace_bitmap_t& bitmap, double cx, double crow, double radius, bool black) {
  for (int row = 0; row < bitmap.h; ++row)
    for (int x = 0; x < bitmap.w; ++x) {
      const double dx = x + 0.5 - cx;
      const double dy = row + 0.5 - crow;
      if (dx * dx + dy * dy <= radius * radius) SetPicturePixel(bitmap, x, row, black);
    }
}

BitmapPtr ShapesBitmap() {
  BitmapPtr bitmap = NewBitmap(120, 80);
  FillPictureRect(*bitmap, 0, 0, 20, 20);
  FillPictureDisc(*bitmap, 70, 40, 25, true);
  // Must follow the larger disc, since it clears the ring's hole out of it.
  FillPictureDisc(*bitmap, 70, 40, 12, false);
  // Its lowest black row is 72, leaving seven blank rows below, so a box around the ink differs
  // from the page box.
  FillPictureDisc(*bitmap, 105, 65, 8, true);
  return bitmap;
}

GreyImage GreyFromSurface(cairo_surface_t* surface) {
  GreyImage image;
  // Cairo requires a flush before the pixel data is read directly, or pending drawing may be
  // missing.
  cairo_surface_flush(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  image.width = cairo_image_surface_get_width(surface);
  image.height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  image.grey.resize(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    // The stride is in bytes and may exceed four times the width, so it is applied before the cast
    // to 32-bit pixels.
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t px = row[x];
      // RGB24 leaves the top byte undefined, so it counts as opaque. In ARGB32, black at alpha 128
      // becomes grey 127, and a fully transparent pixel 255.
      const int a = format == CAIRO_FORMAT_ARGB32 ? static_cast<int>(px >> 24) : 255;
      const int r = (px >> 16) & 0xff;
      const int g = (px >> 8) & 0xff;
      const int b = px & 0xff;
      // Premultiplied colour over white.
      image.grey[static_cast<std::size_t>(y) * image.width + x] =
          static_cast<std::uint8_t>(std::min(255, (r + g + b) / 3 + 255 - a));
    }
  }
  return image;
}

// Cairo reports a failed load through the surface's status rather than a null pointer, so the
// surface is destroyed on both paths.
std::optional<GreyImage> GreyFromPng(const std::filesystem::path& png) {
  cairo_surface_t* surface = cairo_image_surface_create_from_png(png.c_str());
  std::optional<GreyImage> image;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) image = GreyFromSurface(surface);
  cairo_surface_destroy(surface);
  return image;
}

// Only the screen image decides which pixels count as solid, so swapping the arguments can change
// the result. Differing sizes return early because both images are read at the same coordinates.
std::string CompareRenderings(const GreyImage& screen, const GreyImage& file) {
  std::ostringstream out;
  if (screen.width != file.width || screen.height != file.height) {
    out << "size " << file.width << "x" << file.height << ", expected " << screen.width << "x"
        << screen.height;
    return out.str();
  }
  double total = 0;
  int bad = 0;
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x) {
      const int diff = std::abs(screen.at(x, y) - file.at(x, y));
      total += diff;
      bool solid_black = true;
      bool solid_white = true;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          // Clamping repeats border pixels, so pixels at the image's edge can still count as
          // solid.
          const int nx = std::clamp(x + dx, 0, screen.width - 1);
          const int ny = std::clamp(y + dy, 0, screen.height - 1);
          const int v = screen.at(nx, ny);
          solid_black = solid_black && v <= 8;
          solid_white = solid_white && v >= 247;
        }
      if ((solid_black || solid_white) && diff > kSolidTolerance) {
        // Counts every bad pixel but describes only the first five, keeping failure messages
        // short.
        if (bad++ < 5)
          out << "pixel (" << x << ", " << y << "): " << file.at(x, y) << ", on screen " << screen.at(x, y)
              << "; ";
      }
    }
  const double mean = total / (static_cast<double>(screen.width) * screen.height);
  if (bad > 0) out << bad << " solid pixels differ; ";
  if (mean >= kMeanTolerance) out << "mean difference " << mean;
  return out.str();
}

// Returns -1, leaving output untouched, if the pipe cannot be opened, and also -1 if the shell did
// not exit normally. The output is read to its end before pclose, so the command can finish
// writing.
int RunCommand(const std::string& command, std::string* output) {
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) text.append(chunk, n);
  const int status = ::pclose(pipe);
  if (output != nullptr) *output = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The limit covers the whole process, so any other file written during the callback is subject to
// it too. If setup fails, write is not called and a default result is returned.
ExportResult WithFileSizeLimit(std::uint64_t bytes, const std::function<ExportResult()>& write) {
  struct rlimit saved {};
  if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) {
    ADD_FAILURE() << "getrlimit: " << std::strerror(errno);
    return {};
  }
  struct rlimit small = saved;
  // Only the soft limit drops; with the hard limit unchanged, the process may raise it again
  // afterwards.
  small.rlim_cur = static_cast<rlim_t>(bytes);
  // Ignored before the limit drops and restored after it is lifted, so the signal cannot end the
  // process in between.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  if (::setrlimit(RLIMIT_FSIZE, &small) != 0) {
    std::signal(SIGXFSZ, old_handler);
    ADD_FAILURE() << "setrlimit: " << std::strerror(errno);
    return {};
  }
  ExportResult result = write();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  return result;
}

BitmapPtr TextPage(double font_size, double line_height, double margin) {
  constexpr int kWidth = 5100;
  constexpr int kHeight = 6600;
  CairoSurfacePtr mask(cairo_image_surface_create(CAIRO_FORMAT_A8, kWidth, kHeight));
  CairoContextPtr cr(cairo_create(mask.get()));
  cairo_select_font_face(cr.get(), "DejaVu Serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr.get(), font_size);
  const std::string line =
      "It was the best of times, it was the worst of times, it was the age of wisdom, it was the "
      "age of foolishness, it was the epoch of belief, it was the epoch of incredulity.";
  // line_height must be positive or the loop never ends. With font size 50, line height 60 and
  // margin 300, baselines run from 350 to 6290, making 100 lines. Text is not wrapped; whatever
  // passes the right edge is cut off.
  for (double baseline = margin + font_size; baseline < kHeight - margin; baseline += line_height) {
    cairo_move_to(cr.get(), margin, baseline);
    cairo_show_text(cr.get(), line.c_str());
  }
  return test::BitmapFromMask(mask.get());
}

}  // namespace quillform::testing
