// SPDX-License-Identifier: GPL-3.0-or-later
// The byte-level helpers both readers are built from.
#include "ReadTestSupport.h"
#include "bitmap/BmpReader.h"
#include "bitmap/PnmReader.h"

#include <gtest/gtest.h>

#include <climits>

namespace quillform::test {
namespace {

// Feeds short in-memory byte strings to the stream helpers and checks what each call returns and
// where it leaves the stream. Successive calls on one file carry on from where the last one
// stopped, so their order matters. The counting helpers also move StreamOffset and RowByteCount,
// which outlive a call, so the tests that check them set both first.
TEST(SkipBlanks, SkipsBlanksAndCommentsButNotVerticalTab) {
  FilePtr file = FileFrom(" \t\r\n\f# comment\n#\nX\v# to the end");
  EXPECT_EQ(SkipBlanks(file.get()), 'X');
  EXPECT_EQ(SkipBlanks(file.get()), '\v');
  EXPECT_EQ(SkipBlanks(file.get()), EOF);
}

// The '-' is junk like any other character, so "-7" reads as 7, and 'x' and the comment are passed
// over to reach 9. INT_MAX is still a value; one more gives kDecimalOverflow.
TEST(ReadDecimal, SkipsJunkPushesBackTheEndAndRefusesOverflow) {
  FilePtr file = FileFrom("  12a-7 x#c\n9 2147483647 2147483648");
  EXPECT_EQ(ReadDecimal(file.get()), 12);
  EXPECT_EQ(std::fgetc(file.get()), 'a');  // the character after the number is still there
  EXPECT_EQ(ReadDecimal(file.get()), 7);
  EXPECT_EQ(ReadDecimal(file.get()), 9);
  EXPECT_EQ(ReadDecimal(file.get()), INT_MAX);
  EXPECT_EQ(ReadDecimal(file.get()), kDecimalOverflow);

  FilePtr end = FileFrom("42");
  EXPECT_EQ(ReadDecimal(end.get()), 42);
  EXPECT_EQ(ReadDecimal(end.get()), -1);
}

TEST(ReadPbmDigit, TakesDigitsOneByOne) {
  FilePtr file = FileFrom("1a2#0\n01");
  EXPECT_EQ(ReadPbmDigit(file.get()), 1);
  EXPECT_EQ(ReadPbmDigit(file.get()), 0);  // '2' skipped, the commented 0 too
  EXPECT_EQ(ReadPbmDigit(file.get()), 1);
  EXPECT_EQ(ReadPbmDigit(file.get()), -1);
}

TEST(ReadLittleEndian, CountsOnlyWholeValues) {
  FilePtr file = FileFrom(Raw({0x01, 0x02, 0x03, 0x04, 0xff, 0x10, 0x20}));
  StreamOffset = 2;
  RowByteCount = 0;
  std::uint32_t value = 0;
  ASSERT_EQ(ReadLittleEndian(file.get(), 4, value), 0);
  EXPECT_EQ(value, 0x04030201u);
  ASSERT_EQ(ReadLittleEndian(file.get(), 1, value), 0);
  EXPECT_EQ(value, 0xffu);
  EXPECT_EQ(StreamOffset, 7);
  EXPECT_EQ(RowByteCount, 5);
  // Two bytes left: a 4-byte read fails and changes nothing.
  EXPECT_EQ(ReadLittleEndian(file.get(), 4, value), 1);
  EXPECT_EQ(value, 0xffu);
  EXPECT_EQ(StreamOffset, 7);
  EXPECT_EQ(RowByteCount, 5);
}

TEST(SkipRowPadding, DropsUpToAMultipleOfFour) {
  FilePtr file = FileFrom(Raw({1, 2, 3, 4}));
  StreamOffset = 10;
  RowByteCount = 5;
  // A row of 5 bytes needs 3 more to reach 8, so the offset goes from 10 to 13, the row count
  // restarts at 0 and byte 4 is next.
  ASSERT_EQ(SkipRowPadding(file.get()), 0);
  EXPECT_EQ(StreamOffset, 13);
  EXPECT_EQ(RowByteCount, 0);
  EXPECT_EQ(std::fgetc(file.get()), 4);

  ASSERT_EQ(SkipRowPadding(file.get()), 0);  // nothing to drop on a whole row
  RowByteCount = 1;
  EXPECT_EQ(SkipRowPadding(file.get()), 1);  // three wanted, none left
  EXPECT_EQ(StreamOffset, 13);
  EXPECT_EQ(RowByteCount, 1);
}

TEST(SkipToPosition, NeverGoesBackwards) {
  FilePtr file = FileFrom(Raw({1, 2, 3}));
  StreamOffset = 10;
  RowByteCount = 0;
  EXPECT_EQ(SkipToPosition(file.get(), 4), 0);
  EXPECT_EQ(StreamOffset, 10);
  EXPECT_EQ(SkipToPosition(file.get(), 12), 0);
  EXPECT_EQ(StreamOffset, 12);
  EXPECT_EQ(RowByteCount, 2);
  // Eight bytes are wanted and one is left. That one is still counted, so the offset ends at 13,
  // whereas the failed padding skip above leaves its counters alone.
  EXPECT_EQ(SkipToPosition(file.get(), 20), 1);
  EXPECT_EQ(StreamOffset, 13);
}

}  // namespace
}  // namespace quillform::test
