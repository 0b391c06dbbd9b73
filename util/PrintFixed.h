// SPDX-License-Identifier: GPL-3.0-or-later
// Numbers in fixed notation, as printf's "%.*f" writes them in the C locale,
// in a fraction of its time. Cairo writes every coordinate of every SVG, PDF
// and EPS file through snprintf("%f"), and glibc's %f works the digits out in
// multi-precision arithmetic: on a batch of text pages that was a third of
// all the work. FixedSnprintf.cpp hands cairo's calls to this.
#pragma once

#include <cstddef>

namespace quillform {

// The most decimals PrintFixed writes itself; printf takes more.
inline constexpr int kMaxFixedDecimals = 18;

// Writes `value` with `decimals` digits after the point (0 to
// kMaxFixedDecimals) into `out` as snprintf(out, size, "%.*f", decimals,
// value) does: the same characters, cut to size - 1 and ended by a NUL when
// size is not 0, and the length of the whole text returned. Rounded to the
// nearest, halves to even, on the value's exact binary amount. -1 for what it
// does not take (infinities, NaN, decimals out of range), with nothing
// written: the caller asks printf.
int PrintFixed(char* out, std::size_t size, double value, int decimals) noexcept;

}  // namespace quillform
