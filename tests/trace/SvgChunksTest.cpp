// SPDX-License-Identifier: GPL-3.0-or-later
// A big trace's SVG in chunks: where the path list is cut, what a chunk
// draws, how the chunk documents are taken apart and handed on in order, and
// the file itself: the same bytes whatever the number of threads, one path
// element per chunk, and the pixels of one fill of the whole as rsvg-convert
// renders them.
#include "trace/Cairo.h"
#include "trace/DrawCurves.h"
#include "trace/Potrace.h"
#include "trace/SvgChunks.h"
#include "trace/SvgPathData.h"
#include "trace/VectorExport.h"

#include "TraceTestSupport.h"

#include <cairo-svg.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillform {
namespace {

namespace fs = std::filesystem;
using testing::PathList;
using testing::ReadFileBytes;
using testing::RunCommand;
using testing::ScratchFolder;
using testing::ShellQuote;
using testing::Square;
using testing::ToolAvailable;

// The list positions at which the chunks start.
std::vector<int> ChunkStarts(const potrace_state_t* trace, const std::vector<PathRange>& chunks) {
  std::vector<int> starts;
  std::size_t next = 0;
  int index = 0;
  for (const potrace_path_t* path = trace->plist; path != nullptr; path = path->next, ++index) {
    if (next < chunks.size() && chunks[next].first == path) {
      starts.push_back(index);
      // Each chunk ends where the next begins; the last at the list's end.
      EXPECT_EQ(next == 0 ? nullptr : chunks[next - 1].end, next == 0 ? nullptr : path);
      ++next;
    }
  }
  EXPECT_EQ(next, chunks.size()) << "a chunk starts at no path of the list";
  if (!chunks.empty()) {
    EXPECT_EQ(chunks.back().end, nullptr);
  }
  return starts;
}

// Every square below has four segments.
TEST(CutIntoChunks, CutsOnlyBeforeAnOutlineOnceAChunkIsFull) {
  struct Case {
    const char* name;
    const char* signs;  // one path each; '0' an outline without segments
    std::size_t chunk_segments;
    std::size_t max_chunks;
    std::vector<int> starts;
  };
  const Case cases[] = {
      {"below the chunk size: one chunk", "+-+-+", 100, 64, {0}},
      {"each outline keeps its holes", "+-+-+", 4, 64, {0, 2, 4}},
      {"holes never start a chunk", "+--+", 4, 64, {0, 3}},
      {"a chunk fills up to the size first", "+++++", 8, 64, {0, 2, 4}},
      {"too many chunks: they grow", "+-+-+", 4, 2, {0, 4}},
      {"nothing left to draw: no chunk of its own", "+0", 4, 64, {0}},
      {"empty outlines before one to draw", "+00+", 4, 64, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PathList list;
    double x = 0;
    for (const char* s = c.signs; *s != '\0'; ++s, x += 10) {
      if (*s == '0')
        list.Empty('+');
      else
        list.Polygon(*s, Square(x, 0, x + 8, 8, *s == '-'));
    }
    const std::vector<PathRange> chunks = CutIntoChunks(list.state(), c.chunk_segments, c.max_chunks);
    EXPECT_EQ(ChunkStarts(list.state(), chunks), c.starts);
  }
  EXPECT_TRUE(CutIntoChunks(nullptr).empty());
  const PathList empty;
  EXPECT_TRUE(CutIntoChunks(empty.state()).empty());
}

constexpr int kSide = 40;

std::vector<std::uint32_t> Pixels(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  std::vector<std::uint32_t> words;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      words.push_back(
          reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x]);
  return words;
}

// Whether the pixel at (x, y) of the picture (y down) is black.
bool Black(const std::vector<std::uint32_t>& pixels, int x, int y) {
  return pixels[static_cast<std::size_t>(y) * kSide + x] == 0xff000000u;
}

// A ring with a block inside its hole, cut into a chunk per outline: the
// block's chunk paints over the white of the hole, as in the fill of the
// whole, and a range draws nothing outside it.
TEST(CutIntoChunks, AFillPerChunkPaintsTheWholeFillsPixels) {
  PathList list;
  list.Polygon('+', Square(4, 4, 36, 36)).Polygon('-', Square(10, 10, 30, 30, true));
  list.Polygon('+', Square(16, 16, 24, 24));
  const std::vector<PathRange> chunks = CutIntoChunks(list.state(), 1);
  ASSERT_EQ(chunks.size(), 2u);

  const auto draw = [&](const std::vector<PathRange>& ranges) {
    const CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide));
    const CairoContextPtr cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    for (const PathRange& range : ranges) DrawCurves(cr.get(), range, kSide);
    return Pixels(surface.get());
  };
  const std::vector<std::uint32_t> chunked = draw(chunks);
  // Worked by hand (rows from the top, the squares on whole pixels): the
  // ring from 4 to 36 less its hole from 10 to 30, the block from 16 to 24.
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const auto in = [&](int lo, int hi) { return x >= lo && x < hi && y >= lo && y < hi; };
      const bool black = (in(4, 36) && !in(10, 30)) || in(16, 24);
      ASSERT_EQ(Black(chunked, x, y), black) << "pixel " << x << ", " << y;
    }
  // Each chunk alone: the ring with its hole open, the block alone.
  const std::vector<std::uint32_t> ring = draw({chunks[0]});
  EXPECT_TRUE(Black(ring, 5, 5));
  EXPECT_FALSE(Black(ring, 20, 20));
  EXPECT_FALSE(Black(ring, 12, 12));
  const std::vector<std::uint32_t> block = draw({chunks[1]});
  EXPECT_TRUE(Black(block, 20, 20));
  EXPECT_FALSE(Black(block, 5, 5));
}

TEST(SplitSvgPage, FindsTheHeadTheDrawingAndTheTail) {
  const std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg width=\"9pt\">\n<g id=\"surface1\">\n";
  const std::string body = "<path d=\"m1 1h2\"/>\n<path d=\"m3 3h2\"/>\n";
  const std::string tail = "</g>\n</svg>\n";
  const std::string document = head + body + tail;
  const std::optional<SvgPageParts> parts = SplitSvgPage(document);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->head, head);
  EXPECT_EQ(parts->body, body);
  EXPECT_EQ(parts->tail, tail);
  const std::string blank_page = head + tail;
  const std::optional<SvgPageParts> blank = SplitSvgPage(blank_page);
  ASSERT_TRUE(blank);
  EXPECT_TRUE(blank->body.empty());

  for (const std::string& broken :
       {std::string("<svg>\n</g>\n</svg>\n"), std::string("<svg>\n<g id=\"surface1\">"),
        std::string("<svg>\n</g><g id=\"surface1\">\n<path/>\n"),
        std::string("<svg>\n<g id=\"surface7\">\n</g>\n</svg>\n")})
    EXPECT_FALSE(SplitSvgPage(broken)) << broken;
}

// The documents are taken in chunk order on the calling thread, however the
// drawing threads finish; no more than `ahead` wait; a refusal stops it.
TEST(DrawChunksInOrder, HandsTheDocumentsOnInOrderWithFewWaiting) {
  constexpr std::size_t kCount = 40;
  constexpr std::size_t kAhead = 6;
  const std::thread::id caller = std::this_thread::get_id();
  for (const int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    std::mutex mutex;
    std::size_t drawn = 0;
    std::size_t most_waiting = 0;
    std::vector<std::size_t> order;
    const auto draw = [&](std::size_t k) {
      // Early chunks take longest, so later ones finish first.
      std::this_thread::sleep_for(std::chrono::microseconds(k % 5 == 0 ? 3000 : 100));
      const std::lock_guard lock(mutex);
      ++drawn;
      most_waiting = std::max(most_waiting, drawn - order.size());
      return ChunkDocument{std::to_string(k), true};
    };
    const auto take = [&](std::size_t k, ChunkDocument& document) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      EXPECT_EQ(document.bytes, std::to_string(k));
      const std::lock_guard lock(mutex);
      order.push_back(k);
      return true;
    };
    EXPECT_TRUE(DrawChunksInOrder(kCount, threads, kAhead, draw, take));
    std::vector<std::size_t> expected(kCount);
    for (std::size_t k = 0; k < kCount; ++k) expected[k] = k;
    EXPECT_EQ(order, expected);
    // One more than the threads at least, so none of them idles.
    EXPECT_LE(most_waiting, std::max(kAhead, static_cast<std::size_t>(threads) + 1));

    std::atomic<std::size_t> begun{0};
    const auto count_draw = [&](std::size_t k) {
      ++begun;
      return ChunkDocument{std::to_string(k), true};
    };
    EXPECT_FALSE(DrawChunksInOrder(kCount, threads, kAhead, count_draw,
                                   [](std::size_t k, ChunkDocument&) { return k < 3; }));
    EXPECT_LE(begun.load(), 4 + std::max(kAhead, static_cast<std::size_t>(threads) + 1));
  }
}

// The SVG of a whole trace in one fill, through the path data rewrite: the
// file as it was before the chunks.
std::string OneFillSvg(const potrace_state_t* trace, int width, int height, int trace_height, int scale) {
  std::string bytes;
  SvgPathData paths([&bytes](const char* data, std::size_t size) {
    bytes.append(data, size);
    return true;
  });
  const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    return static_cast<SvgPathData*>(closure)->Write(reinterpret_cast<const char*>(data), length)
               ? CAIRO_STATUS_SUCCESS
               : CAIRO_STATUS_WRITE_ERROR;
  };
  {
    const CairoSurfacePtr surface(cairo_svg_surface_create_for_stream(write, &paths, width, height));
    const CairoContextPtr cr(cairo_create(surface.get()));
    EXPECT_TRUE(DrawTraceScaled(cr.get(), trace, trace_height, scale));
    cairo_surface_finish(surface.get());
  }
  EXPECT_TRUE(paths.Finish());
  return bytes;
}

// The path elements of an SVG and how each one's data begins.
std::vector<std::string> PathStarts(const std::string& svg) {
  std::vector<std::string> starts;
  const std::size_t group = svg.find("<g id=\"surface1\">");
  const std::size_t close = svg.rfind("</g>");
  for (std::size_t at = svg.find("<path ", 0); at != std::string::npos; at = svg.find("<path ", at + 1)) {
    EXPECT_TRUE(at > group && at < close) << "a path outside the page group";
    const std::size_t data = svg.find(" d=\"", at);
    starts.push_back(svg.substr(data + 4, 1));
  }
  return starts;
}

// A small trace is one chunk and its file is the one-fill file, byte for byte.
TEST(SvgChunksExport, ASmallTraceIsTheOneFillFile) {
  ScratchFolder folder;
  const BitmapPtr bitmap = testing::ShapesBitmap();
  const PotraceParamPtr params = DefaultTraceParams();
  const PotraceStatePtr trace = TraceBitmap(*params, *bitmap);
  ASSERT_TRUE(IsCompleteTrace(trace.get()));
  ASSERT_EQ(CutIntoChunks(trace.get()).size(), 1u);
  const fs::path target = folder.path() / "small.svg";
  ASSERT_TRUE(WriteVectorFile(VectorFormat::Svg, target, *bitmap, *params));
  EXPECT_EQ(ReadFileBytes(target), OneFillSvg(trace.get(), bitmap->w, bitmap->h, bitmap->h, 1));
}

// A 6-point page: the same bytes from 1 and from 8 threads and from a kept
// trace, a path element per chunk inside the page group, each starting with a
// moveto ('m' first in a path's data is absolute), and rsvg-convert's pixels
// those of the one-fill file, at the bitmap's size and scaled down.
TEST(SvgChunksExport, ADensePageInChunksRendersAsOneFill) {
  if (!ToolAvailable("rsvg-convert")) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  ScratchFolder folder;
  const BitmapPtr bitmap = testing::TextPage(50.0, 70.0, 300.0);
  const PotraceParamPtr params = DefaultTraceParams();
  const PotraceStatePtr trace = TraceBitmap(*params, *bitmap);
  ASSERT_TRUE(IsCompleteTrace(trace.get()));
  const std::size_t chunks = CutIntoChunks(trace.get()).size();
  ASSERT_GT(chunks, 8u);

  for (const int scale : {1, 3}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const int w = bitmap->w / scale;
    const int h = bitmap->h / scale;
    const fs::path one = folder.path() / "one.svg";
    const fs::path single = folder.path() / "single.svg";
    const fs::path several = folder.path() / "several.svg";
    testing::WriteFileBytes(one, OneFillSvg(trace.get(), w, h, bitmap->h, scale));
    ASSERT_TRUE(WriteVectorFile(VectorFormat::Svg, single, *bitmap, *params, scale, 1));
    ASSERT_TRUE(WriteVectorFile(VectorFormat::Svg, several, *bitmap, *params, scale, 8));
    const std::string bytes = ReadFileBytes(several);
    EXPECT_TRUE(ReadFileBytes(single) == bytes) << "the file depends on the number of threads";
    if (scale == 1) {
      const fs::path kept = folder.path() / "kept.svg";
      ASSERT_TRUE(WriteVectorFile(VectorFormat::Svg, kept, bitmap->w, bitmap->h, *trace));
      EXPECT_TRUE(ReadFileBytes(kept) == bytes) << "a kept trace writes another file";
    }
    EXPECT_EQ(PathStarts(bytes), std::vector<std::string>(chunks, "m"));

    std::string log;
    const auto render = [&](const fs::path& svg) {
      const fs::path png = svg.string() + ".png";
      EXPECT_EQ(
          RunCommand("rsvg-convert -d 72 -p 72 -b white -f png -o " + ShellQuote(png) + " " + ShellQuote(svg),
                     &log),
          0)
          << log;
      return testing::GreyFromPng(png);
    };
    const auto whole = render(one);
    const auto chunked = render(several);
    ASSERT_TRUE(whole && chunked);
    ASSERT_EQ(whole->width, w);
    ASSERT_EQ(chunked->width, w);
    ASSERT_EQ(chunked->height, whole->height);
    // Measured: the same pixels but where two outlines of different chunks
    // share an antialiased pixel (their coverage is composited, not summed).
    std::size_t differ = 0;
    int most = 0;
    for (std::size_t i = 0; i < whole->grey.size(); ++i) {
      const int diff = std::abs(whole->grey[i] - chunked->grey[i]);
      differ += diff != 0 ? 1 : 0;
      most = std::max(most, diff);
    }
    std::printf("scale %d: %zu of %zu pixels differ, by up to %d\n", scale, differ, whole->grey.size(), most);
    EXPECT_LT(static_cast<double>(differ), 1e-5 * static_cast<double>(whole->grey.size()));
    EXPECT_LE(most, 8);
  }
}

}  // namespace
}  // namespace quillform
