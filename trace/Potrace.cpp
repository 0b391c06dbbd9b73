// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/Potrace.h"

#include "util/Bands.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace quillform {

namespace {

using detail::kCutGapRows;
// Rows a part has at least, and the most parts a page is cut into: enough to
// keep every core busy while one potrace call still does a fair amount of work.
constexpr int kMinPartRows = 128;
constexpr int kMaxParts = 64;

constexpr int kBitsPerWord = static_cast<int>(sizeof(potrace_word) * CHAR_BIT);

bool RowIsWhite(const potrace_bitmap_t& bitmap, int y) noexcept {
  const potrace_word* row = bitmap.map + static_cast<std::ptrdiff_t>(y) * bitmap.dy;
  const int full = bitmap.w / kBitsPerWord;
  for (int i = 0; i < full; ++i)
    if (row[i] != 0) return false;
  const int rest = bitmap.w % kBitsPerWord;
  // Bits beyond the width are not pixels.
  return rest == 0 || (row[full] & (~potrace_word{0} << (kBitsPerWord - rest))) == 0;
}

// A trace joined from the traces of the parts. The parts keep owning their
// paths; the links the join changed are put back before the parts are freed.
struct JoinedTrace {
  potrace_state_t state{};
  std::vector<PotraceStatePtr> parts;
  std::vector<std::pair<potrace_path_t**, potrace_path_t*>> changed;  // link, its value in the part

  void Link(potrace_path_t** link, potrace_path_t* to) {
    if (*link == to) return;
    changed.emplace_back(link, *link);
    *link = to;
  }
};

void ReleaseJoined(potrace_state_t* state) noexcept {
  if (state == nullptr) return;
  auto* joined = reinterpret_cast<JoinedTrace*>(state->priv);
  for (auto it = joined->changed.rbegin(); it != joined->changed.rend(); ++it) *it->first = it->second;
  delete joined;
}

// A run of a trace's list on one level of nesting.
struct Segment {
  int level;
  potrace_path_t* first;
  potrace_path_t* last;
};

// potrace lists the outlines at the top of the tree, each followed by its
// holes; then the outlines inside those holes with theirs; and so on, a level
// of nesting (an outline and its holes) at a time. Cuts a trace's list into
// those levels, or returns false when it is not so ordered.
bool CutIntoLevels(const potrace_state_t& trace, std::vector<Segment>& segments) {
  std::unordered_map<const potrace_path_t*, int> depth;
  std::vector<std::pair<potrace_path_t*, int>> todo;
  for (potrace_path_t* root = trace.plist; root != nullptr; root = root->sibling) todo.emplace_back(root, 0);
  while (!todo.empty()) {
    const auto [path, d] = todo.back();
    todo.pop_back();
    if (!depth.emplace(path, d).second) return false;
    for (potrace_path_t* child = path->childlist; child != nullptr; child = child->sibling)
      todo.emplace_back(child, d + 1);
  }
  std::size_t listed = 0;
  for (potrace_path_t* path = trace.plist; path != nullptr; path = path->next, ++listed) {
    const auto found = depth.find(path);
    if (found == depth.end()) return false;
    const int level = found->second / 2;
    if (segments.empty() || segments.back().level != level) {
      if (!segments.empty() && segments.back().level > level) return false;
      segments.push_back({level, path, path});
    } else {
      segments.back().last = path;
    }
  }
  return listed == depth.size();
}

// The outlines of a potrace result copied out of it, tree links included.
// Potrace keeps its working data for every path (the boundary's points and
// sums, the unoptimised curves) until its result is freed: on a page of text
// that is some thirty times the bitmap, while the outlines are a small part
// of it. The copy is a path list in potrace's own layout, freed by
// ReleaseCopied.
struct CopiedTrace {
  potrace_state_t state{};
  std::vector<potrace_path_t> paths;
  std::vector<int> tags;
  std::unique_ptr<potrace_dpoint_t[][3]> segments;  // potrace's own layout, no cast needed
};

void ReleaseCopied(potrace_state_t* state) noexcept {
  if (state != nullptr) delete reinterpret_cast<CopiedTrace*>(state->priv);
}

// The copy of a result, the result itself freed; the result as it is when
// there is no memory for the copy.
PotraceStatePtr CopyOutlines(potrace_state_t* traced) noexcept {
  PotraceStatePtr result(traced);
  if (traced == nullptr) return result;
  try {
    auto copy = std::make_unique<CopiedTrace>();
    std::unordered_map<const potrace_path_t*, potrace_path_t*> where;
    std::size_t paths = 0;
    std::size_t segments = 0;
    for (const potrace_path_t* p = traced->plist; p != nullptr; p = p->next) {
      ++paths;
      segments += static_cast<std::size_t>(std::max(p->curve.n, 0));
    }
    copy->paths.resize(paths);
    copy->tags.resize(segments);
    copy->segments = std::make_unique<potrace_dpoint_t[][3]>(segments);
    where.reserve(paths);
    std::size_t i = 0;
    for (const potrace_path_t* p = traced->plist; p != nullptr; p = p->next)
      where.emplace(p, &copy->paths[i++]);
    const auto copied = [&where](const potrace_path_t* p) -> potrace_path_t* {
      if (p == nullptr) return nullptr;
      const auto found = where.find(p);
      return found == where.end() ? nullptr : found->second;
    };
    i = 0;
    std::size_t s = 0;
    for (const potrace_path_t* p = traced->plist; p != nullptr; p = p->next, ++i) {
      const auto n = static_cast<std::size_t>(std::max(p->curve.n, 0));
      potrace_path_t& path = copy->paths[i];
      path.area = p->area;
      path.sign = p->sign;
      path.curve.n = static_cast<int>(n);
      path.curve.tag = copy->tags.data() + s;
      path.curve.c = copy->segments.get() + s;
      std::copy_n(p->curve.tag, n, copy->tags.data() + s);
      for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t j = 0; j < 3; ++j) copy->segments[s + k][j] = p->curve.c[k][j];
      }
      path.next = copied(p->next);
      path.childlist = copied(p->childlist);
      path.sibling = copied(p->sibling);
      s += n;
    }
    copy->state.status = traced->status;
    copy->state.plist = copied(traced->plist);
    copy->state.priv = reinterpret_cast<potrace_privstate_s*>(copy.get());
    result.reset();  // potrace's working data goes before the next part is traced
    return PotraceStatePtr(&copy.release()->state, PotraceStateDeleter{&ReleaseCopied});
  } catch (const std::exception&) {
    return result;
  }
}

// A complete trace without outlines, as potrace gives for a white bitmap;
// null when there is no memory for it.
PotraceStatePtr NoOutlines() noexcept {
  auto* copy = new (std::nothrow) CopiedTrace;
  if (copy == nullptr) return nullptr;
  copy->state.status = POTRACE_STATUS_OK;
  copy->state.priv = reinterpret_cast<potrace_privstate_s*>(copy);
  return PotraceStatePtr(&copy->state, PotraceStateDeleter{&ReleaseCopied});
}

PotraceStatePtr TraceWhole(const potrace_param_t& params, const potrace_bitmap_t& bitmap) noexcept {
  return CopyOutlines(potrace_trace(&params, &bitmap));
}

// The memory potrace holds while it traces a part, estimated from the
// part's boundary: for every edge between a black and a white pixel it keeps
// a point of the path, its sums and its longest straight run (about 64
// bytes, measured on text pages), besides its own copy of the rows up to the
// part's top and the copy TracePart makes.
constexpr std::size_t kBytesPerEdge = 64;

std::size_t PartCost(const potrace_bitmap_t& bitmap, const detail::RowRange& part) noexcept {
  const auto words = static_cast<std::size_t>(bitmap.dy);
  std::size_t edges = 0;
  const potrace_word* below = nullptr;
  bool white = true;
  for (int y = part.first; y < part.end; ++y) {
    const potrace_word* row = bitmap.map + static_cast<std::ptrdiff_t>(y) * bitmap.dy;
    white = white && RowIsWhite(bitmap, y);
    potrace_word carry = 0;  // the last pixel of the word to the left
    for (std::size_t i = 0; i < words; ++i) {
      const potrace_word w = row[i];
      edges += static_cast<std::size_t>(std::popcount(w ^ (w >> 1 | carry << (kBitsPerWord - 1))));
      carry = w & 1U;
      if (below != nullptr) edges += static_cast<std::size_t>(std::popcount(w ^ below[i]));
    }
    below = row;
  }
  if (white) return 0;  // not traced at all
  const std::size_t rows =
      static_cast<std::size_t>(part.end) + static_cast<std::size_t>(part.end - part.first);
  return edges * kBytesPerEdge + rows * words * sizeof(potrace_word);
}

// What the parts traced at once may hold together: sixteen bitmaps' worth,
// so that a page of text is not held many times over while it is traced
// (its paths' working data together come to some thirty bitmaps, and potrace
// copies the rows below each part), and at least enough for a smaller page
// to keep the cores busy. A trade of time for memory, measured on 600-dpi
// text pages with the command line's heaps: eight bitmaps took the 6-point
// page 0.82 s at a peak of 97 MiB, sixteen 0.63 s at 139 MiB, thirty-two
// 0.62 s at 156 MiB.
constexpr std::size_t kBudgetBitmaps = 16;
constexpr std::size_t kMinBudget = std::size_t{16} << 20;

std::size_t TraceBudget(const potrace_bitmap_t& bitmap) noexcept {
  const std::size_t bytes =
      static_cast<std::size_t>(bitmap.h) * static_cast<std::size_t>(bitmap.dy) * sizeof(potrace_word);
  return std::max(kBudgetBitmaps * bytes, kMinBudget);
}

struct FreeDeleter {
  void operator()(potrace_word* words) const noexcept { std::free(words); }
};

// Traces the rows of one part where they lie on the page, the rows below it
// white: potrace's arithmetic depends on where a point lies in its last bits,
// so a part moved down and its trace moved back up would differ from the
// whole page's there. The white rows are untouched zero pages from calloc
// until potrace reads them. Null when there is no memory.
PotraceStatePtr TracePart(const potrace_param_t& params, const potrace_bitmap_t& bitmap,
                          const detail::RowRange& part) noexcept {
  const std::ptrdiff_t row_words = bitmap.dy;
  bool white = true;
  for (int y = part.first; y < part.end && white; ++y) white = RowIsWhite(bitmap, y);
  if (white) return NoOutlines();  // what potrace gives for it, without its copy of the rows
  if (part.first == 0) {
    const potrace_bitmap_t view{bitmap.w, part.end, bitmap.dy, bitmap.map};
    return CopyOutlines(potrace_trace(&params, &view));
  }
  const std::unique_ptr<potrace_word, FreeDeleter> map(static_cast<potrace_word*>(std::calloc(
      static_cast<std::size_t>(part.end) * static_cast<std::size_t>(row_words), sizeof(potrace_word))));
  if (map == nullptr) return nullptr;
  std::memcpy(map.get() + part.first * row_words, bitmap.map + part.first * row_words,
              static_cast<std::size_t>(part.end - part.first) * static_cast<std::size_t>(row_words) *
                  sizeof(potrace_word));
  const potrace_bitmap_t view{bitmap.w, part.end, bitmap.dy, map.get()};
  return CopyOutlines(potrace_trace(&params, &view));
}

}  // namespace

PotraceParamPtr DefaultTraceParams() noexcept {
  return PotraceParamPtr(potrace_param_default());
}

namespace detail {

std::vector<RowRange> TraceParts(const potrace_bitmap_t& bitmap, int min_rows) {
  const int h = bitmap.h;
  std::vector<RowRange> parts;
  min_rows = std::max(min_rows, 1);
  if (bitmap.w <= 0 || bitmap.dy <= 0 || h < 2 * min_rows) {
    parts.push_back({0, h});
    return parts;
  }
  const int target = std::max(min_rows, (h + kMaxParts - 1) / kMaxParts);
  int first = 0;
  int white = 0;  // white rows up to and including y
  for (int y = 0; y < h; ++y) {
    white = RowIsWhite(bitmap, y) ? white + 1 : 0;
    if (white < kCutGapRows) continue;
    const int cut = y - kCutGapRows / 2 + 1;
    if (cut - first >= target && h - cut >= min_rows) {
      parts.push_back({first, cut});
      first = cut;
    }
  }
  parts.push_back({first, h});
  return parts;
}

PotraceStatePtr TraceInParts(const potrace_param_t& params, const potrace_bitmap_t& bitmap, int threads,
                             int min_rows, std::size_t budget) noexcept {
  if (params.turnpolicy == POTRACE_TURNPOLICY_RANDOM) return TraceWhole(params, bitmap);
  try {
    const std::vector<RowRange> parts = TraceParts(bitmap, min_rows);
    const std::size_t n = parts.size();
    if (n == 1) return TraceWhole(params, bitmap);

    potrace_param_t quiet = params;
    quiet.progress.callback = nullptr;
    std::vector<PotraceStatePtr> traces(n);
    std::vector<std::size_t> costs(n);
    for (std::size_t i = 0; i < n; ++i) costs[i] = PartCost(bitmap, parts[i]);
    if (budget == 0) budget = TraceBudget(bitmap);
    // The dearest parts first (the ones high on the page, whose rows below
    // potrace copies too, and the dense ones): left to the end, they would
    // run a few at a time while the cores wait.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&costs](std::size_t a, std::size_t b) { return costs[a] > costs[b]; });
    // A part starts when what the running parts are expected to hold leaves
    // room for it, or when none runs; parts start in that order.
    std::mutex lock;
    std::condition_variable room;
    std::size_t next = 0;
    std::size_t running = 0;
    std::size_t held = 0;
    std::atomic<long long> rows_done{0};
    auto trace_parts = [&](bool report) {
      double reported = params.progress.min;
      for (;;) {
        std::size_t i = 0;
        {
          std::unique_lock<std::mutex> hold(lock);
          room.wait(hold, [&] { return next >= n || running == 0 || held + costs[order[next]] <= budget; });
          if (next >= n) return;
          i = order[next++];
          ++running;
          held += costs[i];
        }
        const RowRange& part = parts[i];
        traces[i] = TracePart(quiet, bitmap, part);
        {
          const std::lock_guard<std::mutex> hold(lock);
          --running;
          held -= costs[i];
        }
        room.notify_all();
        const long long done = rows_done.fetch_add(part.end - part.first) + (part.end - part.first);
        if (report && params.progress.callback != nullptr) {
          const double now = params.progress.min + (params.progress.max - params.progress.min) *
                                                       static_cast<double>(done) / bitmap.h;
          if (now > reported) {
            reported = now;
            params.progress.callback(now, params.progress.data);
          }
        }
      }
    };
    const int workers = std::clamp(threads > 0 ? threads : UsableCores(), 1, static_cast<int>(n));
    // Progress is reported from the calling thread only.
    RunOnThreads(workers, [&trace_parts](int t) { trace_parts(t == 0); });

    // Each level of nesting of every part, top part first (potrace finds the
    // outlines from the top row down), then the next level of every part.
    std::vector<std::vector<Segment>> levels(n);
    int deepest = -1;
    for (std::size_t k = 0; k < n; ++k) {
      if (traces[k] == nullptr) return nullptr;
      if (!CutIntoLevels(*traces[k], levels[k])) return TraceWhole(params, bitmap);
      if (!levels[k].empty()) deepest = std::max(deepest, levels[k].back().level);
    }
    auto* joined = new JoinedTrace;
    PotraceStatePtr result(&joined->state, PotraceStateDeleter{&ReleaseJoined});
    joined->state.priv = reinterpret_cast<potrace_privstate_s*>(joined);
    joined->state.status = POTRACE_STATUS_OK;
    joined->parts.reserve(n);
    for (std::size_t k = n; k-- > 0;) {
      if (traces[k]->status != POTRACE_STATUS_OK) joined->state.status = traces[k]->status;
      joined->parts.push_back(std::move(traces[k]));
    }
    potrace_path_t* tail = nullptr;
    for (int level = 0; level <= deepest; ++level) {
      for (std::size_t k = n; k-- > 0;) {
        for (const Segment& segment : levels[k]) {
          if (segment.level != level) continue;
          if (tail == nullptr)
            joined->state.plist = segment.first;
          else
            joined->Link(&tail->next, segment.first);
          tail = segment.last;
        }
      }
    }
    if (tail != nullptr) joined->Link(&tail->next, nullptr);
    // The outlines at the top of the tree are one list of siblings.
    potrace_path_t* last_root = nullptr;
    for (const PotraceStatePtr& part : joined->parts) {
      if (part->plist == nullptr) continue;
      if (last_root != nullptr) joined->Link(&last_root->sibling, part->plist);
      last_root = part->plist;
      while (last_root->sibling != nullptr) last_root = last_root->sibling;
    }
    return result;
  } catch (const std::exception&) {
    return nullptr;  // no memory for the parts
  }
}

}  // namespace detail

PotraceStatePtr TraceBitmap(const potrace_param_t& params, const potrace_bitmap_t& bitmap,
                            int threads) noexcept {
  return detail::TraceInParts(params, bitmap, threads, kMinPartRows);
}

}  // namespace quillform
