// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/Potrace.h"

namespace quillform {

PotraceParamPtr DefaultTraceParams() noexcept {
  return PotraceParamPtr(potrace_param_default());
}

PotraceStatePtr TraceBitmap(const potrace_param_t& params, const potrace_bitmap_t& bitmap) noexcept {
  return PotraceStatePtr(potrace_trace(&params, &bitmap));
}

}  // namespace quillform
