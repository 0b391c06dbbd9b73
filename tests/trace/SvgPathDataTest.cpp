// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace/SvgPathData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace quillform {
namespace {

// Runs text through the filter in pieces of `piece` bytes.
std::string Rewrite(const std::string& text, std::size_t piece) {
  std::string out;
  SvgPathData filter([&out](const char* data, std::size_t size) {
    out.append(data, size);
    return true;
  });
  for (std::size_t at = 0; at < text.size(); at += piece)
    EXPECT_TRUE(filter.Write(text.data() + at, std::min(piece, text.size() - at)));
  EXPECT_TRUE(filter.Finish());
  return out;
}

// Worked by hand from SVG's path grammar: pairs after a move are lines.
TEST(SvgPathData, WritesRelativeHundredthsWithoutRedundantText) {
  struct Case {
    const char* name;
    const char* cairo;
    const char* compact;
  };
  const Case cases[] = {
      {"move and curves: one letter, relative to the segment's start",
       "M 10 20 C 10.5 20 11 20.25 11 21 C 11 22 12 23 13 23", "m10 20c.5 0 1 .25 1 1 0 1 1 2 2 2"},
      {"rounded to hundredths, half away from zero, trailing zeros dropped", "M 1.004 2.005 L 3.10 -4.125",
       "m1 2.01 2.1-6.14"},
      {"lines along an axis take one number", "M 0 0 L 5 0 L 5 7 L 1 0", "m0 0h5v7l-4-7"},
      {"each sub-path starts from where the last ended; no error adds up",
       "M 0.004 0.004 L 0.008 0.008 L 0.012 0.012 M 100 100 L 100.006 100", "m0 0 .01.01h0m99.99 99.99h.01"},
      {"a second decimal point or a minus sign parts numbers without a space", "M 0.5 0.25 L 0.75 -0.5",
       "m.5.25.25-.75"},
      {"a last line back to the start is a close; one in the middle is not",
       "M 0 0 L 4 0 L 0 0 L 0 3 L 0 0 M 5 5 L 6 6 L 5 5", "m0 0h4-4v3zm5 5 1 1z"},
      {"a closed sub-path returns to its start", "M 1 1 L 2 1 L 2 2 Z M 3 3 L 4 4", "m1 1h1v1zm2 2 1 1"},
  };
  for (const Case& c : cases) {
    const std::string before = "<path style=\"fill:rgb(0%,0%,0%);\" d=\"";
    const std::string input = before + c.cairo + "\"/>\n<g id=\"d\"/>";
    const std::string expected = before + c.compact + "\"/>\n<g id=\"d\"/>";
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, input.size()})
      EXPECT_EQ(Rewrite(input, piece), expected) << c.name << ", pieces of " << piece;
  }
}

// Each number comes out as the double nearest to what cairo printed, times
// 100, rounded half away from zero: the same on a halfway number whose double
// lies just below or above it, and for the forms cairo does not print.
TEST(SvgPathData, RoundsEveryNumberAsItsDoubleRounds) {
  const char* const numbers[] = {"0.125",
                                 "1.005",
                                 "2.675",
                                 "0.285",
                                 "-1.015",
                                 "1234.565",
                                 "4.35",
                                 "12.345678",
                                 "-0.004999",
                                 "0.005",
                                 "9.995",
                                 "-9.995",
                                 "123456789.125",
                                 "1234567890.125",
                                 "1e2",
                                 "7.1234565",
                                 "3.",
                                 "-0.0050001",
                                 "5100.00390625",
                                 "0",
                                 "6220009178.224999"};
  for (const char* number : numbers) {
    const std::string out = Rewrite(std::string(" d=\"M ") + number + " 0\"", 2);
    ASSERT_EQ(out.substr(0, 5), " d=\"m") << number;
    const std::string written = out.substr(5, out.find(' ', 5) - 5);
    EXPECT_EQ(std::llround(std::strtod(written.c_str(), nullptr) * 100.0),
              std::llround(std::strtod(number, nullptr) * 100.0))
        << number << " came out as " << written;
  }
}

TEST(SvgPathData, PassesEverythingElseAndTheSinksFailure) {
  const std::string text = "<svg width=\"5pt\" data=\"M 1 2\">\n<g id=\"d\" d=x>M 1 2</g></svg>";
  EXPECT_EQ(Rewrite(text, 2), text);
  // The page group is surface 1 whatever cairo's counter says; only the first.
  EXPECT_EQ(Rewrite("<svg><g id=\"surface54\"><g id=\"surface7\"></g></g></svg>", 3),
            "<svg><g id=\"surface1\"><g id=\"surface7\"></g></g></svg>");
  SvgPathData failing([](const char*, std::size_t) { return false; });
  EXPECT_TRUE(failing.Write("abc", 3));  // held back until there is more
  EXPECT_FALSE(failing.Finish());
}

}  // namespace
}  // namespace quillform
