// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/Potrace.h"

#include "util/Bands.h"

#include <sys/mman.h>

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
// of it. The copy is a path list in potrace's own layout, in one block of
// its own straight from the system, freed by ReleaseCopied: made while
// potrace's data is still held, a copy in the heap would land above it and
// keep the room it leaves from going back, part after part (the 12-point
// page held some 50 MiB of such room by the end of its trace).
struct CopiedTrace {
  potrace_state_t state{};
  std::size_t bytes = 0;  // of the whole block, this record included
};

// Where each array of the block starts, and the block's size.
struct CopyLayout {
  std::size_t paths = 0;     // offset of the potrace_path_t array
  std::size_t segments = 0;  // of the potrace_dpoint_t[3] array
  std::size_t tags = 0;      // of the int array
  std::size_t bytes = 0;
};

constexpr std::size_t AlignUp(std::size_t n, std::size_t to) noexcept {
  return (n + to - 1) / to * to;
}

// False when the sizes could not fit in memory at all.
bool LayOut(std::size_t paths, std::size_t segments, CopyLayout& layout) noexcept {
  constexpr std::size_t kMost = std::size_t{1} << 40;
  if (paths > kMost / sizeof(potrace_path_t) || segments > kMost / sizeof(potrace_dpoint_t[3])) return false;
  layout.paths = AlignUp(sizeof(CopiedTrace), alignof(potrace_path_t));
  layout.segments = AlignUp(layout.paths + paths * sizeof(potrace_path_t), alignof(potrace_dpoint_t));
  layout.tags = AlignUp(layout.segments + segments * sizeof(potrace_dpoint_t[3]), alignof(int));
  layout.bytes = layout.tags + segments * sizeof(int);
  return true;
}

void ReleaseCopied(potrace_state_t* state) noexcept {
  if (state == nullptr) return;
  auto* copy = reinterpret_cast<CopiedTrace*>(state->priv);
  const std::size_t bytes = copy->bytes;
  copy->~CopiedTrace();
  ::munmap(copy, bytes);
}

// A fresh CopiedTrace at the start of a block of `bytes` (at least its own
// size) from the system; null when there is none.
CopiedTrace* NewCopy(std::size_t bytes) noexcept {
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  auto* copy = new (block) CopiedTrace;
  copy->bytes = bytes;
  copy->state.priv = reinterpret_cast<potrace_privstate_s*>(copy);
  return copy;
}

// The copy of a result, the result itself freed; the result as it is when
// there is no memory for the copy.
PotraceStatePtr CopyOutlines(potrace_state_t* traced) noexcept {
  PotraceStatePtr result(traced);
  if (traced == nullptr) return result;
  std::size_t paths = 0;
  std::size_t segments = 0;
  for (const potrace_path_t* p = traced->plist; p != nullptr; p = p->next) {
    ++paths;
    segments += static_cast<std::size_t>(std::max(p->curve.n, 0));
  }
  CopyLayout layout;
  if (!LayOut(paths, segments, layout)) return result;
  try {
    // Each path's place in the list, to turn its links into the copy's.
    std::vector<std::pair<const potrace_path_t*, std::size_t>> order;
    order.reserve(paths);
    for (const potrace_path_t* p = traced->plist; p != nullptr; p = p->next)
      order.emplace_back(p, order.size());
    std::sort(order.begin(), order.end());
    CopiedTrace* copy = NewCopy(layout.bytes);
    if (copy == nullptr) return result;
    char* const block = reinterpret_cast<char*>(copy);
    auto* const path_array = new (block + layout.paths) potrace_path_t[paths]{};
    auto* const segment_array = new (block + layout.segments) potrace_dpoint_t[segments][3];
    auto* const tag_array = new (block + layout.tags) int[segments];
    const auto copied = [&order, path_array](const potrace_path_t* p) -> potrace_path_t* {
      if (p == nullptr) return nullptr;
      const auto found = std::lower_bound(order.begin(), order.end(), std::make_pair(p, std::size_t{0}));
      return found == order.end() || found->first != p ? nullptr : path_array + found->second;
    };
    std::size_t i = 0;
    std::size_t s = 0;
    for (const potrace_path_t* p = traced->plist; p != nullptr; p = p->next, ++i) {
      const auto n = static_cast<std::size_t>(std::max(p->curve.n, 0));
      potrace_path_t& path = path_array[i];
      path.area = p->area;
      path.sign = p->sign;
      path.curve.n = static_cast<int>(n);
      path.curve.tag = tag_array + s;
      path.curve.c = segment_array + s;
      std::copy_n(p->curve.tag, n, tag_array + s);
      for (std::size_t k = 0; k < n; ++k) {
        for (std::size_t j = 0; j < 3; ++j) segment_array[s + k][j] = p->curve.c[k][j];
      }
      path.next = copied(p->next);
      path.childlist = copied(p->childlist);
      path.sibling = copied(p->sibling);
      s += n;
    }
    copy->state.status = traced->status;
    copy->state.plist = copied(traced->plist);
    PotraceStatePtr outlines(&copy->state, PotraceStateDeleter{&ReleaseCopied});
    order = {};
    result.reset();  // potrace's working data goes before the next part is traced
    return outlines;
  } catch (const std::exception&) {
    return result;
  }
}

// A complete trace without outlines, as potrace gives for a white bitmap;
// null when there is no memory for it.
PotraceStatePtr NoOutlines() noexcept {
  CopiedTrace* copy = NewCopy(sizeof(CopiedTrace));
  if (copy == nullptr) return nullptr;
  copy->state.status = POTRACE_STATUS_OK;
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

// The parts traced at once, each on whichever thread is free: a part starts
// when what the running parts are expected to hold (their costs) leaves
// room for it in the budget, or when none runs, and parts start in the
// order they were added. Parts may be added while the others are traced.
class PartRunner {
 public:
  // Room for `capacity` parts. The bitmap and budget come with Open, before
  // the first part.
  PartRunner(const potrace_param_t& params, std::size_t capacity)
      : params_(params), quiet_(params), parts_(capacity), costs_(capacity), traces_(capacity) {
    quiet_.progress.callback = nullptr;
  }

  void Open(const potrace_bitmap_t& bitmap, std::size_t budget) {
    const std::lock_guard<std::mutex> hold(lock_);
    bitmap_ = &bitmap;
    budget_ = budget;
  }
  [[nodiscard]] std::size_t Capacity() const noexcept { return parts_.size(); }
  // False when there is no room left for it.
  bool Add(detail::RowRange part, std::size_t cost) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (added_ >= parts_.size()) return false;
      parts_[added_] = part;
      costs_[added_] = cost;
      ++added_;
    }
    room_.notify_all();
    return true;
  }
  // No more parts come: the workers return once the last is traced.
  void Close() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      closed_ = true;
    }
    room_.notify_all();
  }
  // No more parts start; returns once none is being traced.
  void Stop() {
    std::unique_lock<std::mutex> hold(lock_);
    stopped_ = true;
    room_.notify_all();
    room_.wait(hold, [this] { return running_ == 0; });
  }

  // Traces parts until they are all traced (or Stop); reports progress when
  // `report` is set (one thread only).
  void Work(bool report) {
    double reported = params_.progress.min;
    for (;;) {
      std::size_t i = 0;
      detail::RowRange part{};
      {
        std::unique_lock<std::mutex> hold(lock_);
        room_.wait(hold, [this] {
          return stopped_ || (next_ < added_ && (running_ == 0 || held_ + costs_[next_] <= budget_)) ||
                 (closed_ && next_ >= added_);
        });
        if (stopped_ || next_ >= added_) return;
        i = next_++;
        part = parts_[i];
        ++running_;
        held_ += costs_[i];
      }
      traces_[i] = TracePart(quiet_, *bitmap_, part);
      {
        const std::lock_guard<std::mutex> hold(lock_);
        --running_;
        held_ -= costs_[i];
      }
      room_.notify_all();
      const long long done = rows_done_.fetch_add(part.end - part.first) + (part.end - part.first);
      if (report && params_.progress.callback != nullptr) {
        const double now = params_.progress.min + (params_.progress.max - params_.progress.min) *
                                                      static_cast<double>(done) / bitmap_->h;
        if (now > reported) {
          reported = now;
          params_.progress.callback(now, params_.progress.data);
        }
      }
    }
  }

  // Once every worker has returned: how many parts were added, and their
  // traces in that order.
  [[nodiscard]] std::size_t Added() const noexcept { return added_; }
  PotraceStatePtr TakeTrace(std::size_t i) noexcept { return std::move(traces_[i]); }

 private:
  const potrace_param_t& params_;
  potrace_param_t quiet_;
  const potrace_bitmap_t* bitmap_ = nullptr;
  std::size_t budget_ = 0;
  std::vector<detail::RowRange> parts_;
  std::vector<std::size_t> costs_;
  std::vector<PotraceStatePtr> traces_;
  std::mutex lock_;
  std::condition_variable room_;
  std::size_t added_ = 0;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::size_t held_ = 0;
  bool closed_ = false;
  bool stopped_ = false;
  std::atomic<long long> rows_done_{0};
};

// The traces of a page's parts, bottom part first, joined into the trace of
// the whole page: each level of nesting of every part, top part first
// (potrace finds the outlines from the top row down), then the next level of
// every part. Null when a part has no trace (no memory).
PotraceStatePtr JoinParts(const potrace_param_t& params, const potrace_bitmap_t& bitmap,
                          std::vector<PotraceStatePtr> traces) {
  const std::size_t n = traces.size();
  for (const PotraceStatePtr& trace : traces)
    if (trace == nullptr) return nullptr;
  if (n == 1) return std::move(traces[0]);
  std::vector<std::vector<Segment>> levels(n);
  int deepest = -1;
  for (std::size_t k = 0; k < n; ++k) {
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
}

// The rows a part has at least, other than the last: the page is cut into
// at most about kMaxParts parts.
int PartTarget(int height, int min_rows) noexcept {
  return std::max(min_rows, (height + kMaxParts - 1) / kMaxParts);
}

// Cuts a page into parts from the top down while its rows are written, by
// TraceParts's rule turned over: a cut in the middle of a band of white
// rows, once the part above it has its rows and the rows below it are
// enough for another. Each part goes to the runner as soon as it is whole.
// Where the cuts fall does not change the joined trace.
class PartsAsWritten final : public RowWatcher {
 public:
  PartsAsWritten(PartRunner& runner, int min_rows, std::size_t budget, bool cut) noexcept
      : runner_(runner), min_rows_(std::max(min_rows, 1)), budget_(budget), cut_(cut) {}

  void Begin(const potrace_bitmap_t& bitmap) override {
    bitmap_ = &bitmap;
    end_ = bitmap.h;
    target_ = PartTarget(bitmap.h, min_rows_);
    cut_ = cut_ && bitmap.w > 0 && bitmap.dy > 0;
    runner_.Open(bitmap, budget_ == 0 ? TraceBudget(bitmap) : budget_);
  }

  void Written(int rows) override {
    if (bitmap_ == nullptr || finished_) return;
    const int h = bitmap_->h;
    rows = std::clamp(rows, scanned_, h);
    for (; cut_ && scanned_ < rows; ++scanned_) {
      const int y = h - 1 - scanned_;
      white_ = RowIsWhite(*bitmap_, y) ? white_ + 1 : 0;
      if (white_ < kCutGapRows) continue;
      const int cut = y + kCutGapRows / 2;
      // The last part always has room.
      if (end_ - cut >= target_ && cut >= min_rows_ && added_ + 2 <= runner_.Capacity()) Add({cut, end_});
    }
    scanned_ = rows;
    if (rows == h) {
      Add({0, end_});
      runner_.Close();
      finished_ = true;
    }
  }

  void Failed() override { runner_.Stop(); }

  // The bitmap written whole, every part handed on.
  [[nodiscard]] const potrace_bitmap_t* Finished() const noexcept { return finished_ ? bitmap_ : nullptr; }

 private:
  void Add(detail::RowRange part) {
    runner_.Add(part, PartCost(*bitmap_, part));
    ++added_;
    end_ = part.first;
  }

  PartRunner& runner_;
  const int min_rows_;
  const std::size_t budget_;
  bool cut_;
  const potrace_bitmap_t* bitmap_ = nullptr;
  int target_ = 0;
  int end_ = 0;      // the first row above the parts not yet handed on
  int scanned_ = 0;  // rows from the top looked at for white bands
  int white_ = 0;    // white rows up to and including the last one looked at
  std::size_t added_ = 0;
  bool finished_ = false;
};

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
  const int target = PartTarget(h, min_rows);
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

    std::vector<std::size_t> costs(n);
    for (std::size_t i = 0; i < n; ++i) costs[i] = PartCost(bitmap, parts[i]);
    // The dearest parts first (the ones high on the page, whose rows below
    // potrace copies too, and the dense ones): left to the end, they would
    // run a few at a time while the cores wait.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&costs](std::size_t a, std::size_t b) { return costs[a] > costs[b]; });
    PartRunner runner(params, n);
    runner.Open(bitmap, budget == 0 ? TraceBudget(bitmap) : budget);
    for (const std::size_t i : order) runner.Add(parts[i], costs[i]);
    runner.Close();
    const int workers = std::clamp(threads > 0 ? threads : UsableCores(), 1, static_cast<int>(n));
    // Progress is reported from the calling thread only.
    RunOnThreads(workers, [&runner](int t) { runner.Work(t == 0); });

    std::vector<PotraceStatePtr> traces(n);
    for (std::size_t j = 0; j < n; ++j) traces[order[j]] = runner.TakeTrace(j);
    return JoinParts(params, bitmap, std::move(traces));
  } catch (const std::exception&) {
    return nullptr;  // no memory for the parts
  }
}

PotraceStatePtr TraceAsWritten(const potrace_param_t& params, const std::function<bool(RowWatcher&)>& write,
                               int threads, int min_rows, std::size_t budget) noexcept {
  try {
    // No more parts than TraceParts's rule allows: every part but the last
    // has at least a kMaxParts-th of the rows.
    PartRunner runner(params, static_cast<std::size_t>(kMaxParts) + 1);
    PartsAsWritten watcher(runner, min_rows, budget, params.turnpolicy != POTRACE_TURNPOLICY_RANDOM);
    const potrace_bitmap_t* bitmap = nullptr;
    const int workers = std::clamp(threads > 0 ? threads : UsableCores(), 1, kMaxParts + 1);
    RunOnThreads(workers, [&](int t) {
      if (t == 0) {
        // The calling thread writes the bitmap, then traces with the others.
        try {
          if (write(watcher)) bitmap = watcher.Finished();
        } catch (const std::exception&) {
          bitmap = nullptr;
        }
        if (bitmap == nullptr) runner.Stop();
      }
      runner.Work(t == 0);
    });
    if (bitmap == nullptr) return nullptr;
    // Handed on top part first; joined bottom part first.
    const std::size_t n = runner.Added();
    std::vector<PotraceStatePtr> traces(n);
    for (std::size_t j = 0; j < n; ++j) traces[n - 1 - j] = runner.TakeTrace(j);
    return JoinParts(params, *bitmap, std::move(traces));
  } catch (const std::exception&) {
    return nullptr;  // no memory for the parts
  }
}

}  // namespace detail

PotraceStatePtr TraceBitmap(const potrace_param_t& params, const potrace_bitmap_t& bitmap,
                            int threads) noexcept {
  return detail::TraceInParts(params, bitmap, threads, kMinPartRows);
}

PotraceStatePtr TraceAsWritten(const potrace_param_t& params, const std::function<bool(RowWatcher&)>& write,
                               int threads) noexcept {
  return detail::TraceAsWritten(params, write, threads, kMinPartRows, 0);
}

}  // namespace quillform
