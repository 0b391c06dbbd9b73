// SPDX-License-Identifier: GPL-3.0-or-later
// A page traced in parts against the same page traced by one potrace call:
// the same paths in the same order, with the same signs, areas, tags, points
// and tree links, for every turn rule, on the corpus pictures (cut as finely
// as their white rows allow) and on two 600-dpi text pages.
#include "bitmap/Bitmap.h"
#include "picture/PictureResult.h"
#include "picture/PictureToBitmap.h"
#include "trace/Potrace.h"

#include "TraceTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quillform {
namespace {

namespace fs = std::filesystem;

std::vector<const potrace_path_t*> Paths(const potrace_state_t& trace) {
  std::vector<const potrace_path_t*> paths;
  for (const potrace_path_t* p = trace.plist; p != nullptr; p = p->next) paths.push_back(p);
  return paths;
}

// Empty when the two traces are the same, else where they first differ.
std::string Difference(const potrace_state_t& whole, const potrace_state_t& parts) {
  if (whole.status != parts.status) return "status";
  const std::vector<const potrace_path_t*> a = Paths(whole);
  const std::vector<const potrace_path_t*> b = Paths(parts);
  if (a.size() != b.size()) return std::to_string(a.size()) + " paths against " + std::to_string(b.size());
  std::map<const potrace_path_t*, long> index_a{{nullptr, -1}};
  std::map<const potrace_path_t*, long> index_b{{nullptr, -1}};
  for (std::size_t i = 0; i < a.size(); ++i) {
    index_a[a[i]] = static_cast<long>(i);
    index_b[b[i]] = static_cast<long>(i);
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const potrace_path_t& p = *a[i];
    const potrace_path_t& q = *b[i];
    const std::string at = "path " + std::to_string(i) + ": ";
    if (p.sign != q.sign || p.area != q.area || p.curve.n != q.curve.n) return at + "sign, area or size";
    if (index_a.at(p.childlist) != index_b.at(q.childlist)) return at + "first child";
    if (index_a.at(p.sibling) != index_b.at(q.sibling)) return at + "sibling";
    for (int s = 0; s < p.curve.n; ++s) {
      if (p.curve.tag[s] != q.curve.tag[s]) return at + "tag " + std::to_string(s);
      for (int k = p.curve.tag[s] == POTRACE_CORNER ? 1 : 0; k < 3; ++k) {
        const potrace_dpoint_t u = p.curve.c[s][k];
        const potrace_dpoint_t v = q.curve.c[s][k];
        if (u.x != v.x || u.y != v.y) {
          std::ostringstream out;
          out.precision(17);
          out << at << "segment " << s << " point " << k << ": (" << u.x << ", " << u.y << ") against ("
              << v.x << ", " << v.y << ")";
          return out.str();
        }
      }
    }
  }
  return {};
}

// Writes a copy of source into a new bitmap a few rows at a time (1 to 40),
// top row first, telling the watcher as it goes, as a streamed decode does.
// With fail_after, stops once that many rows are written, says so and frees
// its bitmap (a part still reading it would be a use after free).
bool WriteRows(const potrace_bitmap_t& source, BitmapPtr& out, RowWatcher& watcher, int fail_after = -1) {
  BitmapPtr copy = NewBitmap(source.w, source.h);
  if (copy == nullptr) return false;
  watcher.Begin(*copy);
  std::mt19937 random(static_cast<unsigned>(source.h));
  const auto row_words = static_cast<std::size_t>(source.dy);
  for (int rows = 0; rows < source.h;) {
    const int step = std::min(1 + static_cast<int>(random() % 40), source.h - rows);
    for (int i = 0; i < step; ++i) {
      const std::ptrdiff_t y = source.h - 1 - (rows + i);
      std::copy_n(source.map + y * source.dy, row_words, copy->map + y * copy->dy);
    }
    rows += step;
    if (fail_after >= 0 && rows >= fail_after) {
      watcher.Failed();
      return false;
    }
    watcher.Written(rows);
  }
  out = std::move(copy);
  return true;
}

PotraceStatePtr TraceWhileWriting(const potrace_param_t& params, const potrace_bitmap_t& source, int threads,
                                  int min_rows, std::size_t budget, BitmapPtr& written, int fail_after = -1) {
  return detail::TraceAsWritten(
      params, [&](RowWatcher& watcher) { return WriteRows(source, written, watcher, fail_after); }, threads,
      min_rows, budget);
}

constexpr int kPolicies[] = {POTRACE_TURNPOLICY_BLACK,    POTRACE_TURNPOLICY_WHITE,
                             POTRACE_TURNPOLICY_LEFT,     POTRACE_TURNPOLICY_RIGHT,
                             POTRACE_TURNPOLICY_MINORITY, POTRACE_TURNPOLICY_MAJORITY};

// Traces whole and in parts of at least min_rows rows on 1 and 4 threads,
// the parts of the finished bitmap and those of one being written; returns
// the number of parts.
std::size_t ExpectSameTrace(const potrace_bitmap_t& bitmap, int policy, int min_rows) {
  const PotraceParamPtr params = DefaultTraceParams();
  params->turnpolicy = policy;
  const PotraceStatePtr whole(potrace_trace(params.get(), &bitmap));
  EXPECT_TRUE(IsCompleteTrace(whole.get()));
  for (const int threads : {1, 4}) {
    const PotraceStatePtr parts = detail::TraceInParts(*params, bitmap, threads, min_rows);
    EXPECT_TRUE(IsCompleteTrace(parts.get()));
    if (!whole || !parts) break;
    EXPECT_EQ(Difference(*whole, *parts), "") << "turn policy " << policy << ", " << threads << " threads";
    BitmapPtr written;
    const PotraceStatePtr streamed = TraceWhileWriting(*params, bitmap, threads, min_rows, 0, written);
    EXPECT_TRUE(IsCompleteTrace(streamed.get()));
    EXPECT_NE(written, nullptr);
    if (!streamed) break;
    EXPECT_EQ(Difference(*whole, *streamed), "")
        << "as written, turn policy " << policy << ", " << threads << " threads";
  }
  return detail::TraceParts(bitmap, min_rows).size();
}

// Bands of noise (full of ambiguous diagonal corners) 24 rows high, with white
// bands of `gaps` rows between them, bottom first: every cut has pixels that
// make the turn rules look hardest right at its edges.
constexpr int kNoiseRows = 24;
BitmapPtr NoiseBands(const std::vector<int>& gaps) {
  constexpr int kWidth = 200;
  int height = kNoiseRows;
  for (const int gap : gaps) height += gap + kNoiseRows;
  BitmapPtr bitmap = NewBitmap(kWidth, height);
  std::mt19937 random(7);
  int y = 0;
  for (std::size_t band = 0; band <= gaps.size(); ++band) {
    for (int end = y + kNoiseRows; y < end; ++y)
      for (int x = 0; x < kWidth; ++x) SetPixel(*bitmap, x, y, (random() & 1U) != 0);
    if (band < gaps.size()) y += gaps[band];
  }
  return bitmap;
}

// Every gap from 1 to 16 rows, twice over: the narrow ones are not cut, the
// wide ones are, some with noise right at the cut.
std::vector<int> AllGaps() {
  std::vector<int> gaps;
  for (int round = 0; round < 2; ++round)
    for (int gap = 1; gap <= 16; ++gap) gaps.push_back(gap);
  return gaps;
}

TEST(SplitTrace, CutsOnlyInTheMiddleOfWideWhiteBands) {
  constexpr int kGap = detail::kCutGapRows;
  const BitmapPtr bitmap = NoiseBands({kGap - 1, kGap, kGap - 1, kGap + 3});
  const std::vector<detail::RowRange> parts = detail::TraceParts(*bitmap, kNoiseRows);
  ASSERT_EQ(parts.size(), 3U);
  // Half the band's white rows on either side of each cut; the wider band is
  // cut as soon as it is wide enough, and once.
  const int first_cut = 2 * kNoiseRows + (kGap - 1) + kGap / 2;
  const int second_cut = 4 * kNoiseRows + 2 * (kGap - 1) + kGap + kGap / 2;
  EXPECT_EQ(parts[0].first, 0);
  EXPECT_EQ(parts[0].end, first_cut);
  EXPECT_EQ(parts[1].first, first_cut);
  EXPECT_EQ(parts[1].end, second_cut);
  EXPECT_EQ(parts[2].first, second_cut);
  EXPECT_EQ(parts[2].end, bitmap->h);
  // A tall part is not cut again, however white the page below its minimum.
  EXPECT_EQ(detail::TraceParts(*bitmap, bitmap->h / 2 + 1).size(), 1U);
}

// Checkerboards decide their corners by the farthest pixels the turn rules
// weigh: every nearer ring around a corner has as many black pixels as white.
// Bands of them and of dense noise, with white bands of `gap` rows between.
BitmapPtr CheckerboardBands(int gap) {
  constexpr int kWidth = 128;
  constexpr int kBands = 32;
  BitmapPtr bitmap = NewBitmap(kWidth, kBands * kNoiseRows + (kBands - 1) * gap);
  if (bitmap == nullptr) return bitmap;
  std::mt19937 random(8);
  for (int band = 0; band < kBands; ++band) {
    const int first = band * (kNoiseRows + gap);
    const unsigned density = 60 + random() % 25;
    for (int y = first; y < first + kNoiseRows; ++y)
      for (int x = 0; x < kWidth; ++x)
        SetPixel(*bitmap, x, y, band % 2 == 0 ? (x + y + band / 2) % 2 == 0 : random() % 100 < density);
  }
  return bitmap;
}

// With the narrowest white band the page is cut at between them, a part that
// missed a pixel of its neighbour that the whole page's trace weighed would
// turn the other way there. Bands of two white rows are too narrow: cut
// there, this page's turns change on both rules, so they are not cut.
TEST(SplitTrace, CheckerboardsBesideTheNarrowestCutTraceAsOnTheWholePage) {
  const BitmapPtr cut = CheckerboardBands(detail::kCutGapRows);
  const BitmapPtr narrow = CheckerboardBands(2);
  ASSERT_NE(cut, nullptr);
  ASSERT_NE(narrow, nullptr);
  for (const int policy : {POTRACE_TURNPOLICY_MINORITY, POTRACE_TURNPOLICY_MAJORITY}) {
    EXPECT_GT(ExpectSameTrace(*cut, policy, 1), 16U);
    EXPECT_EQ(ExpectSameTrace(*narrow, policy, 1), 1U);
  }
}

TEST(SplitTrace, NoiseNextToTheCutsTracesAsOnTheWholePage) {
  const BitmapPtr bitmap = NoiseBands(AllGaps());
  for (const int policy : kPolicies) EXPECT_GT(ExpectSameTrace(*bitmap, policy, 1), 10U);
}

// Every corpus picture cut wherever its white rows allow (most are too small
// for the default cut), with every turn rule.
TEST(SplitTrace, CorpusTracesAsOnTheWholePage) {
  const fs::path corpus(QUILLFORM_CORPUS_DIR);
  if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
  std::vector<fs::path> pictures;
  for (const auto& entry : fs::recursive_directory_iterator(corpus))
    if (entry.is_regular_file() && entry.path().filename().string().find("LICENSE") == std::string::npos &&
        entry.path().extension() != ".md")
      pictures.push_back(entry.path());
  std::sort(pictures.begin(), pictures.end());
  std::size_t traced = 0;
  std::size_t cut = 0;
  for (const fs::path& picture : pictures) {
    BitmapPtr bitmap;
    if (PictureToBitmap(picture.c_str(), 0.5, bitmap) != kPictureOk) continue;
    SCOPED_TRACE(picture.string());
    ++traced;
    std::size_t parts = 0;
    for (const int policy : kPolicies) parts = ExpectSameTrace(*bitmap, policy, 1);
    if (parts > 1) ++cut;
  }
  EXPECT_GT(traced, 20U);
  EXPECT_GT(cut, 5U) << "too few pictures were cut to show anything";
}

TEST(SplitTrace, TextPagesTraceAsOnTheWholePage) {
  struct Page {
    const char* name;
    double font_size, line_height, margin;
  };
  for (const Page& page : {Page{"12 pt", 100.0, 140.0, 600.0}, Page{"6 pt", 50.0, 70.0, 300.0}}) {
    SCOPED_TRACE(page.name);
    const BitmapPtr bitmap = testing::TextPage(page.font_size, page.line_height, page.margin);
    EXPECT_GT(ExpectSameTrace(*bitmap, POTRACE_TURNPOLICY_MINORITY, 256), 8U);
  }
}

// The random turn rule picks by where a corner lies, so its pages are never cut.
TEST(SplitTrace, RandomTurnsTraceWhole) {
  const BitmapPtr bitmap = NoiseBands(AllGaps());
  const PotraceParamPtr params = DefaultTraceParams();
  params->turnpolicy = POTRACE_TURNPOLICY_RANDOM;
  const PotraceStatePtr whole(potrace_trace(params.get(), bitmap.get()));
  const PotraceStatePtr parts = detail::TraceInParts(*params, *bitmap, 4, 1);
  ASSERT_TRUE(whole && parts);
  EXPECT_EQ(Difference(*whole, *parts), "");
  // Freed as a trace of one part is, not as parts joined.
  const BitmapPtr small = NoiseBands({});
  const PotraceStatePtr one = detail::TraceInParts(*params, *small, 4, 1);
  params->turnpolicy = POTRACE_TURNPOLICY_MINORITY;
  const PotraceStatePtr cut = detail::TraceInParts(*params, *bitmap, 4, 1);
  ASSERT_TRUE(one && cut);
  EXPECT_EQ(parts.get_deleter().release, one.get_deleter().release);
  EXPECT_NE(parts.get_deleter().release, cut.get_deleter().release);
}

// The parts traced at once are held to a budget: with room for one part at a
// time, or for a few, the threads wait their turn and the trace is the same.
TEST(SplitTrace, PartsWithinAMemoryBudgetTraceAsOnTheWholePage) {
  const BitmapPtr bitmap = NoiseBands(AllGaps());
  const PotraceParamPtr params = DefaultTraceParams();
  const PotraceStatePtr whole(potrace_trace(params.get(), bitmap.get()));
  ASSERT_TRUE(IsCompleteTrace(whole.get()));
  for (const std::size_t budget : {std::size_t{1}, std::size_t{64} << 10}) {
    const PotraceStatePtr parts = detail::TraceInParts(*params, *bitmap, 4, 1, budget);
    ASSERT_TRUE(IsCompleteTrace(parts.get()));
    EXPECT_EQ(Difference(*whole, *parts), "") << "budget " << budget;
    BitmapPtr written;
    const PotraceStatePtr streamed = TraceWhileWriting(*params, *bitmap, 4, 1, budget, written);
    ASSERT_TRUE(IsCompleteTrace(streamed.get()));
    EXPECT_EQ(Difference(*whole, *streamed), "") << "as written, budget " << budget;
  }
}

// Parts without a black pixel are not traced; a part all black, as wide as
// whole words, has no edge inside its words but one outline all the same.
TEST(SplitTrace, WhiteAndSolidBlackPartsTraceAsOnTheWholePage) {
  constexpr int kWidth = 128;
  constexpr int kBand = 40;
  constexpr int kGap = 30;
  BitmapPtr bitmap = NewBitmap(kWidth, 5 * kBand + 4 * kGap);
  ASSERT_NE(bitmap, nullptr);
  for (int band = 0; band < 5; ++band) {
    if (band % 2 == 1) continue;  // white bands between the black ones: white parts
    const int first = band * (kBand + kGap);
    for (int y = first; y < first + kBand; ++y)
      for (int x = 0; x < kWidth; ++x) SetPixel(*bitmap, x, y, band != 2 || (x / 8 + y / 8) % 2 == 0);
  }
  EXPECT_GE(ExpectSameTrace(*bitmap, POTRACE_TURNPOLICY_MINORITY, 1), 5U);
}

// A write that stops part way gives no trace, and the parts already started
// stop reading the bitmap before it is freed (ASan sees a read after); so
// does one that never begins.
TEST(SplitTrace, AWriteThatStopsGivesNoTrace) {
  const BitmapPtr bitmap = NoiseBands(AllGaps());
  const PotraceParamPtr params = DefaultTraceParams();
  for (const int fail_after : {1, bitmap->h / 3, bitmap->h - 1}) {
    for (const int threads : {1, 4}) {
      BitmapPtr written;
      EXPECT_EQ(TraceWhileWriting(*params, *bitmap, threads, 1, 0, written, fail_after), nullptr)
          << "stopped after " << fail_after << " rows on " << threads << " threads";
      EXPECT_EQ(written, nullptr);
    }
  }
  EXPECT_EQ(detail::TraceAsWritten(
                *params, [](RowWatcher&) { return false; }, 4, 1),
            nullptr);
}

struct Progress {
  std::thread::id caller = std::this_thread::get_id();
  std::vector<double> seen;
  bool other_thread = false;
  static void Report(double progress, void* data) {
    auto* self = static_cast<Progress*>(data);
    if (std::this_thread::get_id() != self->caller) self->other_thread = true;
    self->seen.push_back(progress);
  }
};

TEST(SplitTrace, ProgressComesOnTheCallingThreadAndOnlyGrows) {
  const BitmapPtr bitmap = NoiseBands(AllGaps());
  const PotraceParamPtr params = DefaultTraceParams();
  Progress progress;
  params->progress.callback = &Progress::Report;
  params->progress.data = &progress;
  params->progress.min = 0.25;
  params->progress.max = 0.75;
  const PotraceStatePtr parts = detail::TraceInParts(*params, *bitmap, 4, 1);
  ASSERT_TRUE(IsCompleteTrace(parts.get()));
  EXPECT_FALSE(progress.other_thread);
  ASSERT_FALSE(progress.seen.empty());
  EXPECT_TRUE(std::is_sorted(progress.seen.begin(), progress.seen.end()));
  EXPECT_GT(progress.seen.front(), 0.25);
  EXPECT_LE(progress.seen.back(), 0.75);
}

}  // namespace
}  // namespace quillform
