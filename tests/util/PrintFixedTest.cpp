// SPDX-License-Identifier: GPL-3.0-or-later
// PrintFixed and the __snprintf_chk built on it against glibc's own
// vsnprintf, which the programs no longer reach for these forms.
#include "util/PrintFixed.h"

#include <locale.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/ScratchDir.h"
#include "support/Tools.h"

// NOLINTNEXTLINE(bugprone-reserved-identifier): the program's own, defined in FixedSnprintf.cpp
extern "C" int __snprintf_chk(char* s, std::size_t maxlen, int flag, std::size_t slen, const char* format,
                              ...);

namespace quillform {
namespace {

// Room for every case below, and what the bytes beyond the given size show.
constexpr std::size_t kRoom = 512;

// What glibc writes within `size` bytes of a buffer of '#', and the length it returns.
std::string Glibc(int& length, std::size_t size, const char* format, ...) {
  std::array<char, kRoom> out;
  out.fill('#');
  va_list args;
  va_start(args, format);
  length = std::vsnprintf(out.data(), std::min(size, kRoom - 1), format, args);
  va_end(args);
  return {out.data(), std::min(size + 1, kRoom)};
}

std::string Ours(int& length, std::size_t size, double value, int decimals) {
  std::array<char, kRoom> out;
  out.fill('#');
  length = PrintFixed(out.data(), std::min(size, kRoom - 1), value, decimals);
  return {out.data(), std::min(size + 1, kRoom)};
}

void ExpectAsGlibc(double value, int decimals, std::size_t size = 400) {
  int theirs = 0;
  int ours = 0;
  const std::string expected = Glibc(theirs, size, "%.*f", decimals, value);
  EXPECT_EQ(Ours(ours, size, value, decimals), expected) << value << " to " << decimals << " decimals";
  EXPECT_EQ(ours, theirs) << value << " to " << decimals << " decimals";
}

TEST(PrintFixed, WritesWhatGlibcWrites) {
  const double kMax = std::numeric_limits<double>::max();
  const double kTiny = std::numeric_limits<double>::denorm_min();
  // Halves (to even either way), signs of what rounds to zero, the edge of
  // whole 256ths, values of no 256ths, the ends of the range.
  const std::vector<double> values{0.0,
                                   -0.0,
                                   0.5,
                                   1.5,
                                   2.5,
                                   -2.5,
                                   0.125,
                                   0.375,
                                   -0.125,
                                   1e-7,
                                   -1e-7,
                                   -0.001,
                                   0.00390625,
                                   1234.5678,
                                   1.0 / 3.0,
                                   -2.0 / 3.0,
                                   4503599627370496.5,
                                   39062499999.99609375,
                                   39062500000.5,
                                   3.90625e10,
                                   1e300,
                                   -1e300,
                                   kTiny,
                                   -kTiny,
                                   kMax,
                                   -kMax,
                                   999.9999995,
                                   0.0999999,
                                   5100.00390625,
                                   6599.99609375};
  for (const double value : values) {
    for (int decimals = 0; decimals <= kMaxFixedDecimals; ++decimals) ExpectAsGlibc(value, decimals);
  }
}

TEST(PrintFixed, WritesWhatGlibcWritesForManyNumbers) {
  std::mt19937_64 random(21);
  std::uniform_int_distribution<std::int64_t> sixteenths(-(std::int64_t{1} << 40), std::int64_t{1} << 40);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < 20000; ++i) {
    const int decimals = i % (kMaxFixedDecimals + 1);
    // Cairo's kind of number: whole 256ths of a page-sized coordinate.
    ExpectAsGlibc(static_cast<double>(sixteenths(random) % (std::int64_t{1} << 22)) / 256.0, decimals);
    ExpectAsGlibc(static_cast<double>(sixteenths(random)) / 256.0, decimals);
    // Any double at all.
    double any = 0.0;
    const std::uint64_t pattern = bits(random);
    static_assert(sizeof any == sizeof pattern);
    std::memcpy(&any, &pattern, sizeof any);
    if (std::isfinite(any)) ExpectAsGlibc(any, decimals);
  }
}

TEST(PrintFixed, CutsToTheRoomAsSnprintfDoes) {
  for (const std::size_t size : {0, 1, 2, 5, 9, 10, 11}) {
    ExpectAsGlibc(-1234.5678, 4, size);
    ExpectAsGlibc(3.1e20, 2, size);
  }
}

TEST(PrintFixed, LeavesToPrintfWhatItDoesNotTake) {
  char out[8] = "kept";
  for (const double value :
       {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(PrintFixed(out, sizeof out, value, 6), -1);
  }
  EXPECT_EQ(PrintFixed(out, sizeof out, 1.0, -1), -1);
  EXPECT_EQ(PrintFixed(out, sizeof out, 1.0, kMaxFixedDecimals + 1), -1);
  EXPECT_STREQ(out, "kept");
}

// Calls the program's __snprintf_chk as a fortified snprintf would, with
// `size` bytes of room.
template <typename... Args>
std::string Fortified(int& length, std::size_t size, const char* format, Args... args) {
  std::array<char, kRoom> out;
  out.fill('#');
  length = __snprintf_chk(out.data(), size, 1, out.size(), format, args...);
  return {out.data(), size + 1};
}

TEST(FixedSnprintf, WritesEveryFormAsGlibc) {
  struct Case {
    const char* format;
    double value;
  };
  const std::vector<Case> fixed{
      {"%f", 1234.00390625}, {"%f", -0.0625},  {"%f", 0.1 + 0.2}, {"%.18f", 0.0078125}, {"%.3f", 2.0005},
      {"%.0f", 0.5},         {"%f", INFINITY}, {"%f", NAN},       {"%.19f", 0.1},       {"%.100f", 0.1},
      {"%5f", 1.5},          {"%f", 1e300},    {"%.2g", 1234.5},  {"%e", 0.25},         {"%f%%", 2.5}};
  for (const Case& c : fixed) {
    int ours = 0;
    int theirs = 0;
    EXPECT_EQ(Fortified(ours, 40, c.format, c.value), Glibc(theirs, 40, c.format, c.value)) << c.format;
    EXPECT_EQ(ours, theirs) << c.format;
  }
  for (const int decimals : {0, 4, 12, 18, 30}) {
    int ours = 0;
    int theirs = 0;
    EXPECT_EQ(Fortified(ours, 40, "%.*f", decimals, 0.0123), Glibc(theirs, 40, "%.*f", decimals, 0.0123));
    EXPECT_EQ(ours, theirs) << decimals;
  }
  int ours = 0;
  int theirs = 0;
  EXPECT_EQ(Fortified(ours, 40, "%d and %s", 42, "words"), Glibc(theirs, 40, "%d and %s", 42, "words"));
  EXPECT_EQ(ours, theirs);
}

// A locale whose decimal point is a comma (German), compiled into `folder`
// from glibc's locale sources; null where they are not installed.
locale_t CommaLocale(const std::filesystem::path& folder) {
  if (!test::ToolInstalled("localedef") || !std::filesystem::exists("/usr/share/i18n/locales/de_DE"))
    return nullptr;
  const std::string made = (folder / "de_DE.UTF-8").string();
  // localedef exits non-zero on mere warnings: what counts is the locale.
  (void)std::system(("localedef -i de_DE -f UTF-8 '" + made + "' >/dev/null 2>&1").c_str());
  ::setenv("LOCPATH", folder.c_str(), 1);
  locale_t comma = ::newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", nullptr);
  ::unsetenv("LOCPATH");
  return comma;
}

// The programs take the numeric locale from the environment, and printf
// writes its decimal point; cairo turns it back into '.', and trims the
// zeros only after it finds the point.
TEST(FixedSnprintf, WritesTheLocalesDecimalPoint) {
  const test::ScratchDir folder(test::ScratchDir::TempNames::kLeftAlone);
  const locale_t comma = CommaLocale(folder.path());
  if (comma == nullptr) GTEST_SKIP() << "no German locale to compile (package locales)";
  const locale_t before = ::uselocale(comma);
  int theirs = 0;
  EXPECT_EQ(Glibc(theirs, 40, "%f", 1.5).substr(0, 8), "1,500000") << "not a comma locale";
  for (const std::size_t size : {std::size_t{40}, std::size_t{5}, std::size_t{6}}) {
    int ours = 0;
    EXPECT_EQ(Fortified(ours, size, "%f", 1234.00390625), Glibc(theirs, size, "%f", 1234.00390625)) << size;
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(Fortified(ours, size, "%.*f", 3, -0.0625), Glibc(theirs, size, "%.*f", 3, -0.0625)) << size;
    EXPECT_EQ(ours, theirs);
  }
  ::uselocale(before);
  ::freelocale(comma);
}

TEST(FixedSnprintfDeathTest, StopsACallThatClaimsMoreRoomThanItsBuffer) {
  char out[8];
  EXPECT_DEATH(__snprintf_chk(out, 16, 1, sizeof out, "%f", 1.0), "buffer overflow");
}

}  // namespace
}  // namespace quillform
