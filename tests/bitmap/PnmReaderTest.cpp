// SPDX-License-Identifier: GPL-3.0-or-later
// ReadBitmap on PNM input: one table of tiny files made as bytes.
#include "ReadTestSupport.h"
#include "bitmap/ReadBitmap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

namespace quillform::test {
namespace {

using ::testing::ElementsAreArray;

// Drives ReadBitmap with byte strings turned into temporary files and checks the result code, the
// decoded pixels and the error message. The parameterised test runs each row of the case table
// through the raw-pointer form of ReadBitmap, so it can also see whether the output pointer was
// written. The separate tests below use the owning BitmapPtr form for what a picture of '#' and
// '.' cannot show: bits past the width, two pictures in one stream, and very large sizes.
// ReadError is shared between reads, so the parameterised test resets it before reading.
const char* const kUntouched = "left from an earlier read";

using PnmCase = ReadCase;

class PnmRead : public ::testing::TestWithParam<PnmCase> {};

// A result of kReadOk or kReadTruncated must deliver a bitmap and leave ReadError alone. Any other
// result must leave the output pointer alone, and only kReadFormatError may replace the message.
TEST_P(PnmRead, GivesResultPixelsAndMessage) {
  const PnmCase& c = GetParam();
  FilePtr file = FileFrom(c.bytes);
  ASSERT_TRUE(file);
  // The later EXPECT_EQ checks compare this pointer, not its text, so even storing an equal string
  // from another address would count as a change.
  ReadError = kUntouched;
  // An address that cannot belong to a bitmap the reader allocates, because a live local sits
  // there. It is only compared, never dereferenced; a null start value could not tell "left alone"
  // from "set to null".
  auto* const sentinel = reinterpret_cast<potrace_bitmap_t*>(&file);
  potrace_bitmap_t* out = sentinel;
  const int result = ReadBitmap(file.get(), c.threshold, &out);
  ASSERT_EQ(result, c.result);
  if (result == kReadOk || result == kReadTruncated) {
    // Must be fatal and come before the owner is made: otherwise BitmapPtr would try to release
    // the address of a local variable.
    ASSERT_NE(out, sentinel);
    BitmapPtr owner(out);
    EXPECT_THAT(Picture(*out), ElementsAreArray(c.picture));
    EXPECT_EQ(ReadError, kUntouched);
  } else {
    EXPECT_EQ(out, sentinel) << "out must be untouched on failure";
    if (result == kReadFormatError) {
      EXPECT_STREQ(ReadError, c.error);
    } else {
      EXPECT_EQ(ReadError, kUntouched);
    }
  }
}

// Six pixels for a 3 x 2 picture with maxval 255. At threshold 0.5 the limit is 0.5 * 3 * 255 =
// 382.5, so the sums 382 and 383 fall on either side of it. The last pixel (255,0,127) also sums
// to 382 and is black despite its full red sample.
std::string P6Pixels() {
  // (127,128,127) sums to 382: black; (128,128,127) to 383: white.
  return Raw({127, 128, 127, 128, 128, 127, 0, 0, 0, 255, 255, 255, 200, 200, 200, 255, 0, 127});
}

// Fields follow ReadCase: name, bytes, result, picture, error, threshold; a row that sets a
// threshold must therefore fill error with nullptr first. Many samples sit right at the limit:
// with maxval 1000, 0x01f4 is 500 and black, 0x01f5 is 501 and white. The 0.7 case fixes the order
// of multiplication: (0.7 * 3) * 10 comes out just below 21 in double, so 7+7+7 is white, while
// 0.7 * 30 rounds to 21 and would make it black. The names become test names, so they must be
// unique and use only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Forms, PnmRead,
    ::testing::Values(
        PnmCase{"P6SumsAtHalfAndFirstRowOnTop", "P6\n3 2\n255\n" + P6Pixels(), kReadOk, {"#.#", "..#"}},
        PnmCase{
            "P5TwoByteSamplesHighFirst", "P5 2 1 1000\n" + Raw({0x01, 0xf4, 0x01, 0xf5}), kReadOk, {"#."}},
        PnmCase{"P6TwoByteSamples",
                "P6 2 1 65535\n" + Raw({0x7f, 0xff, 0x7f, 0xff, 0x7f, 0xff, 0x80, 0, 0x80, 0, 0x80, 0}),
                kReadOk,
                {"#."}},
        // From maxval 256 on, samples take two bytes: 128 of 256 is black, 129 white.
        PnmCase{"P5MaxvalTwoFiftySixTakesTwoBytes",
                "P5 2 1 256\n" + Raw({0x00, 0x80, 0x00, 0x81}),
                kReadOk,
                {"#."}},
        PnmCase{"P5MaxvalTwoFiftyFiveTakesOneByte", "P5 2 1 255\n" + Raw({0x7f, 0x80}), kReadOk, {"#."}},
        // White is strictly above the limit, also at the ends of the threshold range.
        PnmCase{"P5ThresholdZeroOnlyZeroIsBlack",
                "P5 3 1 255\n" + Raw({0, 1, 255}),
                kReadOk,
                {"#.."},
                nullptr,
                0.0},
        PnmCase{"P5ThresholdOneAllBlack", "P5 2 1 255\n" + Raw({254, 255}), kReadOk, {"##"}, nullptr, 1.0},
        PnmCase{"P2ThresholdZero", "P2 2 1 1000 0 1", kReadOk, {"#."}, nullptr, 0.0},
        PnmCase{"P2ThresholdOne", "P2 2 1 1000 1000 1001", kReadOk, {"#."}, nullptr, 1.0},
        PnmCase{"P6ThresholdZero", "P6 2 1 255\n" + Raw({0, 0, 0, 0, 0, 1}), kReadOk, {"#."}, nullptr, 0.0},
        PnmCase{"P6TwoByteThresholdOne",
                "P6 1 1 1000\n" + Raw({3, 232, 3, 232, 3, 232}),
                kReadOk,
                {"#"},
                nullptr,
                1.0},
        // Three samples of INT32_MAX sum past 32 bits; the sum is white.
        PnmCase{"P3SumOfLargeSamplesIsWhite",
                "P3 1 1 2147483647 2147483647 2147483647 2147483647",
                kReadOk,
                {"."}},
        // A comment runs to the line feed; a carriage return does not end it.
        PnmCase{"CommentEndsOnlyAtLineFeed", "P2 # c\r 9 9\n2 1 255 0 255", kReadOk, {"#."}},
        PnmCase{"P2SampleAboveMaxvalIsWhite", "P2 3 1 10 11 5 6", kReadOk, {".#."}},
        PnmCase{"P3PlainColour", "P3 2 1 255 127 128 127 128 128 127", kReadOk, {"#."}},
        PnmCase{"CommentsBeforeMagicBetweenNumbersAndDigits",
                "\n \n# one\n#two\nP1\n# w\n3 # h\n 2\n1 0 # x\n1\n0 0 1",
                kReadOk,
                {"#.#", "..#"}},
        PnmCase{"MinusSignBeforeWidthIsSkipped", "P2 -2 1 255 0 255", kReadOk, {"#."}},
        PnmCase{"P1AdjacentDigitsAndLetters", "P1 5 1 1a0x11 0", kReadOk, {"#.##."}},
        PnmCase{"P1IgnoresThreshold", "P1 2 1 1 0", kReadOk, {"#."}, nullptr, 0.0},
        PnmCase{"HashAfterMaxvalIsTheDroppedByte", "P5 2 1 255# \xff", kReadOk, {"#."}},
        PnmCase{"OnlyOneByteAfterHeaderIsDropped", "P5 1 1 255\n\n", kReadOk, {"#"}},
        PnmCase{
            "ColourLimitIsThresholdTimesThreeTimesMaxval", "P3 1 1 10 7 7 7", kReadOk, {"."}, nullptr, 0.7},
        PnmCase{"EmptyPictureWithByteAfterHeader", "P5 0 3 255\n", kReadOk, {"", "", ""}},
        PnmCase{"HugeWidthZeroHeight", "P2 2147483647 0 255\n", kReadOk, {}},
        PnmCase{"CutInsideRowKeepsWhatWasRead",
                "P5 3 2 255\n" + Raw({0, 255, 0, 0}),
                kReadTruncated,
                {"#.#", "#.."}},
        PnmCase{
            "CutInsideTwoByteSample", "P6 2 1 1000\n" + Raw({0, 0, 0, 0, 0, 0, 1}), kReadTruncated, {"#."}},
        PnmCase{"CutInsidePlainBody", "P2 2 2 255 0 0 0", kReadTruncated, {"##", "#."}},
        PnmCase{"CutInsideP1", "P1 2 1 1", kReadTruncated, {"#."}},
        PnmCase{
            "CutInsideP4", "P4 9 2\n" + Raw({0xff, 0x80, 0x80}), kReadTruncated, {"#########", "#........"}},
        PnmCase{"EmptyFile", "", kReadEmpty, {}},
        PnmCase{"OnlyBlanksAndComments", " \n\t\r\f# note\n  #x", kReadEmpty, {}},
        PnmCase{"MagicDigitOutOfRange", "P7 1 1 255\n", kReadUnknownFormat, {}},
        PnmCase{"MagicDigitZero", "P0", kReadUnknownFormat, {}},
        PnmCase{"PThenEnd", "P", kReadUnknownFormat, {}},
        PnmCase{"PThenLetter", "Px", kReadUnknownFormat, {}},
        PnmCase{"PThenBlank", "P 1", kReadUnknownFormat, {}},
        PnmCase{"BNotFollowedByM", "BX", kReadUnknownFormat, {}},
        PnmCase{"VerticalTabIsNoBlank", "\vP1 1 1 1", kReadUnknownFormat, {}},
        PnmCase{"WidthMissing", "P1", kReadFormatError, {}, kInvalidPbm},
        PnmCase{"HeightMissingRaw", "P4 3", kReadFormatError, {}, kInvalidPbm},
        PnmCase{"HeightMissingGrey", "P2 3 ", kReadFormatError, {}, kInvalidPgm},
        PnmCase{"WidthMissingColour", "P6 # no size\n", kReadFormatError, {}, kInvalidPpm},
        PnmCase{"MaxvalMissing", "P5 1 1", kReadFormatError, {}, kInvalidPgm},
        PnmCase{"MaxvalZero", "P3 1 1 0 0 0 0", kReadFormatError, {}, kInvalidPpm},
        PnmCase{"NoByteAfterRawHeader", "P6 1 1 255", kReadFormatError, {}, kInvalidPpm},
        PnmCase{"NoByteAfterEmptyP5", "P5 0 3 255", kReadFormatError, {}, kInvalidPgm},
        PnmCase{"NoByteAfterP4Size", "P4 0 0", kReadFormatError, {}, kInvalidPbm},
        PnmCase{"WidthOverflowsInt32", "P2 2147483648 1 255\n", kReadFormatError, {}, kInvalidPgm},
        PnmCase{"SampleOverflowsInt32", "P3 1 1 255 1 99999999999 1", kReadFormatError, {}, kInvalidPpm},
        PnmCase{"ForgedTerabyteHeaderRefused", "P4 2000000000 2000000000\n", kReadNoMemory, {}},
        // The map is asked for before the maximum value is read.
        PnmCase{"ForgedSizeRefusedBeforeBadMaxval", "P5 2000000000 2000000000 0\n", kReadNoMemory, {}},
        PnmCase{"ForgedHeightRefused", "P6 64 2147483647 255\n", kReadNoMemory, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Raw bitmap bytes go whole into 64-bit words: byte j into word j / 8, first
// byte most significant; the bits past the width are kept as they come.
TEST(PnmRawBitmap, StoresWholeBytesIntoWords) {
  std::string body = Raw({0xbf});  // width 3: 101 then five 1 bits past the width
  for (int j = 1; j <= 9; ++j) body += static_cast<char>(j);
  // Both pictures share one stream. The first read must consume exactly one body byte for width 3,
  // or the second would not start at its magic number.
  FilePtr file = FileFrom("P4 3 1\n" + body.substr(0, 1) + "P4 72 1\n" + body.substr(1));
  BitmapPtr narrow;
  ASSERT_EQ(ReadBitmap(file.get(), 0.5, narrow), kReadOk);
  EXPECT_THAT(Picture(*narrow), ElementsAreArray({"#.#"}));
  // Picture stops at the width, so only the whole word shows that the five extra 1 bits were kept.
  EXPECT_THAT(RowWords(*narrow, 0), ElementsAreArray({potrace_word{0xbf} << (kWordBits - 8)}));

  BitmapPtr wide;
  ASSERT_EQ(ReadBitmap(file.get(), 0.5, wide), kReadOk);
  // With 64-bit words, 72 bits need two words: bytes 1 to 8 fill the first, and byte 9 lands in
  // the top eight bits of the second.
  ASSERT_EQ(wide->dy, 72 / kWordBits + 1);
  EXPECT_THAT(RowWords(*wide, 0), ElementsAreArray(CountingByteRow(9, wide->dy)));
}

// The size limit lets a 60000 x 60000 page through (the map is calloc'ed, so
// only the touched row costs memory).
TEST(PnmLimits, SixtyThousandSquareStillReads) {
  // A full row takes 60000 / 8 = 7500 bytes, but the file holds just one, hence the truncated
  // result.
  FilePtr file = FileFrom("P4 60000 60000\n" + Raw({0xff}));
  BitmapPtr bm;
  ASSERT_EQ(ReadBitmap(file.get(), 0.5, bm), kReadTruncated);
  EXPECT_EQ(bm->w, 60000);
  EXPECT_EQ(bm->h, 60000);
  // The first row in the file is the top one, which is bitmap row h - 1 = 59999. The byte 0xff
  // blackens x 0 to 7; x 8 was never read and stays white.
  EXPECT_TRUE(GetPixel(*bm, 7, 59999));
  EXPECT_FALSE(GetPixel(*bm, 8, 59999));
}

// A raw bitmap as wide as an int can count: its row byte count must not
// overflow, or the row would read nothing.
TEST(PnmLimits, WidestRawBitmapRowReads) {
  // The row needs 268435456 bytes. Rounding up as (w + 7) / 8 in 32-bit int would overflow, since
  // 2147483647 + 7 exceeds the int range.
  FilePtr file = FileFrom("P4 2147483647 1\n" + Raw({0xfe}));
  BitmapPtr bm;
  ASSERT_EQ(ReadBitmap(file.get(), 0.5, bm), kReadTruncated);
  EXPECT_EQ(bm->w, 2147483647);
  // 0xfe is seven 1 bits and a 0, so black at x 0 and x 6 proves the single byte was stored.
  EXPECT_TRUE(GetPixel(*bm, 0, 0));
  EXPECT_TRUE(GetPixel(*bm, 6, 0));
  EXPECT_FALSE(GetPixel(*bm, 7, 0));
}

// The text shown for each result.
TEST(ReadResultText, NamesEveryResult) {
  // The error text matters for kReadFormatError, which falls back to a general message when it is
  // null. The last row uses a value outside the known results, which must still give a text
  // containing the number.
  const struct {
    int result;
    const char* error;
    const char* text;
  } cases[] = {
      {kReadOk, nullptr, "picture read"},
      {kReadTruncated, nullptr, "the file ends inside the picture; the missing part is left white"},
      {kReadNoMemory, nullptr, "the picture is too large to hold in memory"},
      {kReadFormatError, kInvalidPgm, "invalid pgm file"},
      {kReadFormatError, kBmp16Bit, "cannot handle bmp 16-bit coding"},
      {kReadFormatError, nullptr, "invalid picture file"},
      {kReadEmpty, nullptr, "the file is empty"},
      {kReadUnknownFormat, nullptr, "not a PNM or BMP file"},
      {7, nullptr, "unknown read result 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadResultText(c.result, c.error), c.text) << c.result;
}

}  // namespace
}  // namespace quillform::test
