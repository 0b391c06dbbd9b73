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

// Worked by hand from SVG's path grammar: pairs after a move are lines;
// numbers in whole hundredths, the path scaled by a hundredth.
TEST(SvgPathData, WritesRelativeHundredthsWithoutRedundantText) {
  struct Case {
    const char* name;
    const char* cairo;
    const char* compact;
  };
  const Case cases[] = {
      {"move and curves: one letter, relative to the segment's start",
       "M 10 20 C 10.5 20 11 20.25 11 21 C 11 22 12 23 13 23",
       "m1000 2000c50 0 100 25 100 100 0 100 100 200 200 200"},
      {"rounded to hundredths, half away from zero, trailing zeros dropped", "M 1.004 2.005 L 3.10 -4.125",
       "m100 201 210-614"},
      {"lines along an axis take one number", "M 0 0 L 5 0 L 5 7 L 1 0", "m0 0h500v700l-400-700"},
      {"each sub-path starts from where the last ended; no error adds up",
       "M 0.004 0.004 L 0.008 0.008 L 0.012 0.012 M 100 100 L 100.006 100", "m0 0 1 1h0m9999 9999h1"},
      {"a minus sign parts numbers without a space", "M 0.5 0.25 L 0.75 -0.5", "m50 25 25-75"},
      {"a last line back to the start is a close; one in the middle is not",
       "M 0 0 L 4 0 L 0 0 L 0 3 L 0 0 M 5 5 L 6 6 L 5 5", "m0 0h400-400v300zm500 500 100 100z"},
      {"a closed sub-path returns to its start", "M 1 1 L 2 1 L 2 2 Z M 3 3 L 4 4",
       "m100 100h100v100zm200 200 100 100"},
  };
  for (const Case& c : cases) {
    const std::string before = "<path style=\"fill:rgb(0%,0%,0%);\" d=\"";
    const std::string input = before + c.cairo + "\"/>\n<g id=\"d\"/>";
    const std::string expected = before + c.compact + "\" transform=\"scale(.01)\"/>\n<g id=\"d\"/>";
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
    EXPECT_EQ(std::stoll(written), std::llround(std::strtod(number, nullptr) * 100.0))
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
