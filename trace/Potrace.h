// SPDX-License-Identifier: GPL-3.0-or-later
// Owners for potrace's parameter sets and trace results, and the one call that traces.
#pragma once

#include <potracelib.h>

#include <memory>

namespace quillform {

struct PotraceParamDeleter {
  void operator()(potrace_param_t* params) const noexcept { potrace_param_free(params); }
};
using PotraceParamPtr = std::unique_ptr<potrace_param_t, PotraceParamDeleter>;

// Only for results of potrace_trace: hand-built states must not be given to it.
struct PotraceStateDeleter {
  void operator()(potrace_state_t* state) const noexcept { potrace_state_free(state); }
};
using PotraceStatePtr = std::unique_ptr<potrace_state_t, PotraceStateDeleter>;

// potrace's default parameters (turdsize 2, minority turns, alphamax 1, opticurve
// with tolerance 0.2), or null when potrace has no memory for them.
[[nodiscard]] PotraceParamPtr DefaultTraceParams() noexcept;

// Traces the bitmap. The result may be null (potrace failed) or incomplete: check
// it with IsCompleteTrace before drawing it.
[[nodiscard]] PotraceStatePtr TraceBitmap(const potrace_param_t& params,
                                          const potrace_bitmap_t& bitmap) noexcept;

// True for a result whose path list potrace finished. An incomplete list may lack
// outlines or holes, so nothing draws it.
[[nodiscard]] inline bool IsCompleteTrace(const potrace_state_t* state) noexcept {
  return state != nullptr && state->status == POTRACE_STATUS_OK;
}

}  // namespace quillform
