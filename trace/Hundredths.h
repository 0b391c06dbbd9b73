// SPDX-License-Identifier: GPL-3.0-or-later
// A coordinate in hundredths of a point written in the fewest characters:
// no leading zero before the decimal point, no trailing zeros after it,
// no decimal point for a whole number ("-1.5", ".25", "3").
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>

namespace quillform {

// Room for any int64 in hundredths, its sign and its decimal point.
inline constexpr std::size_t kHundredthsChars = 24;

// Writes hundredths / 100 into text and returns how many characters it took.
inline std::size_t WriteHundredths(std::int64_t hundredths, char (&text)[kHundredthsChars]) {
  std::size_t n = 0;
  const std::uint64_t magnitude =
      hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths) : static_cast<std::uint64_t>(hundredths);
  if (hundredths < 0) text[n++] = '-';
  const std::uint64_t whole = magnitude / 100;
  const unsigned fraction = static_cast<unsigned>(magnitude % 100);
  if (whole != 0 || fraction == 0)
    n = static_cast<std::size_t>(std::to_chars(text + n, text + kHundredthsChars, whole).ptr - text);
  if (fraction != 0) {
    text[n++] = '.';
    text[n++] = static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) text[n++] = static_cast<char>('0' + fraction % 10);
  }
  return n;
}

}  // namespace quillform
