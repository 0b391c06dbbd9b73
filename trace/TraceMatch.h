// SPDX-License-Identifier: GPL-3.0-or-later
// How closely a trace's rendering matches the bitmap it was traced from.
#pragma once

#include <potracelib.h>

namespace quillform {

// The share (0 to 1) of pixels whose black or white agrees between a
// rendering of the trace and the bitmap. The rendering is cairo's ARGB32
// (native-endian words, rows top-down, opaque grey), a pixel counting as black
// when its grey is below half; the bitmap is potrace's (rows bottom-up). -1
// when there are no pixels or the sizes differ; 1 for an empty picture.
[[nodiscard]] double TraceAgreement(const unsigned char* pixels, int stride, int width, int height,
                                    const potrace_bitmap_t& bitmap) noexcept;

}  // namespace quillform
