// SPDX-License-Identifier: GPL-3.0-or-later
// Owners for potrace's parameter sets and trace results, and the one call that traces.
#pragma once

#include <potracelib.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "bitmap/RowWatcher.h"

namespace quillform {

struct PotraceParamDeleter {
  void operator()(potrace_param_t* params) const noexcept { potrace_param_free(params); }
};
using PotraceParamPtr = std::unique_ptr<potrace_param_t, PotraceParamDeleter>;

// Frees a result of potrace_trace, or one of TraceBitmap (release is set
// then: its outlines are copies it owns, or a trace it joined from the
// traces of a page's parts). Hand-built states must not be given to it.
// A result potrace could not finish (it ran out of memory part way) is left
// as it is: freeing one can free some of its blocks twice and end the
// process (seen with potrace 1.16 under a data limit), and a crash is worse
// than the memory it keeps.
struct PotraceStateDeleter {
  void (*release)(potrace_state_t*) noexcept = nullptr;
  void operator()(potrace_state_t* state) const noexcept {
    if (release != nullptr)
      release(state);
    else if (state != nullptr && state->status == POTRACE_STATUS_OK)
      potrace_state_free(state);
  }
};
using PotraceStatePtr = std::unique_ptr<potrace_state_t, PotraceStateDeleter>;

// potrace's default parameters (turdsize 2, minority turns, alphamax 1, opticurve
// with tolerance 0.2), or null when potrace has no memory for them.
[[nodiscard]] PotraceParamPtr DefaultTraceParams() noexcept;

// Traces the bitmap on up to `threads` threads (the usable cores when 0 or
// less). A tall page is cut into parts where a band of white rows crosses it
// whole: no outline crosses such a band, and the turn rules look at most
// three rows from the corner they decide, so each part traces to the
// outlines the whole page has there.
// The parts are traced at once, each by its own potrace call on its own rows
// where they lie (the rest white), and joined top part first, which is the
// order of the whole page's trace: the result is outline for outline, point
// for point and tree links included what one potrace call gives, whatever the
// number of threads. The parts traced at once are held to sixteen times the
// bitmap's memory together (estimated from their boundaries), so a page is
// not traced on every core at the cost of its working data many times over;
// a part bigger than that is traced on its own. The random turn rule
// depends on where a pixel lies and is always traced whole. A progress
// callback in `params` is called on the calling thread only.
//
// The result holds the outlines only (area, sign, curve and the tree links;
// priv is not potrace's): potrace's working data for each path is freed as
// soon as it is traced, which on a page of text is many times the bitmap.
// The result may be null (potrace failed) or incomplete: check it with
// IsCompleteTrace before drawing it.
[[nodiscard]] PotraceStatePtr TraceBitmap(const potrace_param_t& params, const potrace_bitmap_t& bitmap,
                                          int threads = 0) noexcept;

// Traces the bitmap that `write` makes while it makes it: write(watcher) runs
// on the calling thread and tells the watcher of the new bitmap and of its
// rows as they are written (bitmap/RowWatcher.h); it returns true
// once the bitmap is whole, and the bitmap it gave Begin must then live on
// after this returns. The page is cut as TraceBitmap cuts it, but from the
// top down, and each part is traced on one of up to `threads` threads (the
// usable cores when 0 or less) as soon as its rows are written, within the
// same budget. The result is what TraceBitmap gives for the whole bitmap.
// Null when write returns false (nothing reads the bitmap after its
// Failed), throws, or there is no memory.
[[nodiscard]] PotraceStatePtr TraceAsWritten(const potrace_param_t& params,
                                             const std::function<bool(RowWatcher&)>& write,
                                             int threads = 0) noexcept;

// True for a result whose path list potrace finished. An incomplete list may lack
// outlines or holes, so nothing draws it.
[[nodiscard]] inline bool IsCompleteTrace(const potrace_state_t* state) noexcept {
  return state != nullptr && state->status == POTRACE_STATUS_OK;
}

namespace detail {

// White rows a band must have for the page to be cut in its middle. The turn
// rules that weigh the pixels around an ambiguous corner (minority,
// majority) reach three rows past it: tracing checkerboards (a tie at every
// distance, so the farthest pixels decide) against a white band and noise
// beyond it, a band of two rows changed turns and one of three never did. A
// band of six keeps every part's pixels twice that far from its neighbour's
// corners, and still cuts a page of 6-point text between its lines.
inline constexpr int kCutGapRows = 6;

// The rows [first, end) of each part a bitmap is cut into, bottom part first,
// each at least min_rows rows (TraceBitmap's is 128); one part when the page
// has no place to cut. The cut depends on the bitmap alone.
struct RowRange {
  int first;
  int end;
};
[[nodiscard]] std::vector<RowRange> TraceParts(const potrace_bitmap_t& bitmap, int min_rows);

// TraceBitmap with parts of at least min_rows rows (tests cut small pictures
// into many parts). The parts traced at once are expected to hold at most
// budget bytes together (0: TraceBitmap's, sixteen bitmaps, 16 MiB at least),
// except that one part always runs, however big.
[[nodiscard]] PotraceStatePtr TraceInParts(const potrace_param_t& params, const potrace_bitmap_t& bitmap,
                                           int threads, int min_rows, std::size_t budget = 0) noexcept;

// TraceAsWritten with parts of at least min_rows rows and the budget of
// TraceInParts.
[[nodiscard]] PotraceStatePtr TraceAsWritten(const potrace_param_t& params,
                                             const std::function<bool(RowWatcher&)>& write, int threads,
                                             int min_rows, std::size_t budget = 0) noexcept;

}  // namespace detail

}  // namespace quillform
