// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/PrintFixed.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace quillform {

namespace {

// Cairo keeps coordinates in 24.8 fixed point, so nearly every number it
// prints is a whole number of 256ths, whose decimals end at the eighth: such a
// value times 10^8 is a whole number, and rounding it to fewer decimals is a
// division. Up to this size the product fits in 64 bits.
constexpr double kFractionScale = 256.0;
constexpr std::uint64_t kFifthsToTheEighth = 390625;  // 10^8 / 256
constexpr int kExactDecimals = 8;
constexpr double kMaxExactUnits = 1e13;  // 256ths; times 390625 stays below 2^63

constexpr std::array<std::uint64_t, kExactDecimals + 1> kPowersOfTen{
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Writes the value held as `hundredMillionths` (10^-8) with `decimals`
// decimals into `text`; returns the end. Inlined, so that printf's default of
// six decimals, nearly every number, divides by constants.
[[gnu::always_inline]] inline char* PrintExact(char* text, bool negative, std::uint64_t hundredMillionths,
                                               int decimals) {
  int kept = decimals < kExactDecimals ? decimals : kExactDecimals;
  const std::uint64_t step = kPowersOfTen[static_cast<std::size_t>(kExactDecimals - kept)];
  std::uint64_t units = hundredMillionths / step;
  const std::uint64_t rest = hundredMillionths % step;
  if (rest * 2 > step || (rest * 2 == step && (units & 1U) != 0)) ++units;
  const std::uint64_t scale = kPowersOfTen[static_cast<std::size_t>(kept)];
  if (negative) *text++ = '-';
  text = std::to_chars(text, text + 24, units / scale).ptr;
  if (decimals == 0) return text;
  *text++ = '.';
  std::uint64_t fraction = units % scale;
  for (int i = kept - 1; i >= 0; --i) {
    text[i] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  text += kept;
  for (int i = kept; i < decimals; ++i) *text++ = '0';
  return text;
}

}  // namespace

int PrintFixed(char* out, std::size_t size, double value, int decimals) noexcept {
  if (!std::isfinite(value) || decimals < 0 || decimals > kMaxFixedDecimals) return -1;
  // Straight into `out` when it has room for the longest double in fixed
  // notation (309 integer digits, a sign, a point, the decimals and the NUL),
  // as cairo's buffer has; otherwise here first.
  constexpr std::size_t kRoom = 340;
  std::array<char, kRoom> spare;  // written before it is read
  char* const text = size >= kRoom ? out : spare.data();
  char* end = nullptr;
  const double units = value * kFractionScale;  // exact: a power of two
  if (std::fabs(units) < kMaxExactUnits && units == std::trunc(units)) {
    const auto whole = static_cast<std::int64_t>(units);
    const std::uint64_t magnitude =
        whole < 0 ? static_cast<std::uint64_t>(-whole) : static_cast<std::uint64_t>(whole);
    // printf keeps the sign of a negative value that rounds to zero, and of -0.
    const bool negative = std::signbit(value);
    constexpr int kDefaultDecimals = 6;
    end = decimals == kDefaultDecimals
              ? PrintExact(text, negative, magnitude * kFifthsToTheEighth, kDefaultDecimals)
              : PrintExact(text, negative, magnitude * kFifthsToTheEighth, decimals);
  } else {
    // Exact too (the shortest-digits algorithm's fixed-precision form), and
    // rounded the same way as glibc.
    end = std::to_chars(text, text + kRoom - 1, value, std::chars_format::fixed, decimals).ptr;
  }
  const auto length = static_cast<std::size_t>(end - text);
  if (text == out) {
    *end = '\0';
  } else if (size > 0) {
    const std::size_t copied = length < size - 1 ? length : size - 1;
    std::memcpy(out, text, copied);
    out[copied] = '\0';
  }
  return static_cast<int>(length);
}

}  // namespace quillform
