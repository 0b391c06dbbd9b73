// SPDX-License-Identifier: GPL-3.0-or-later
// ReadBitmap on BMP input: one table of small files built field by field.
#include "ReadTestSupport.h"
#include "bitmap/BmpReader.h"
#include "bitmap/ReadBitmap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ostream>

namespace quillform::test {
namespace {

using ::testing::ElementsAreArray;

// Colours are written 0xRRGGBB. In the expected pictures '#' stands for a black pixel and '.' for
// a white one.
constexpr std::uint32_t kBlack = 0x000000;
constexpr std::uint32_t kWhite = 0xffffff;

using BmpCase = ReadCase;

// Rows of 24-bit pixels given as 0xRRGGBB, each padded to 4 bytes.
std::string Rgb24Rows(const std::vector<std::vector<std::uint32_t>>& rows) {
  // Rows are written in the order given, which is file order: with a positive height the first one
  // is the bottom row of the picture.
  std::string out;
  for (const auto& row : rows) {
    std::size_t start = out.size();
    // The low byte goes first, so 0xRRGGBB lands as blue, green, red. A row of one pixel takes 3
    // bytes and 1 of padding, a row of two takes 6 and 2.
    for (std::uint32_t c : row) PutLe(out, c, 3);
    while ((out.size() - start) % 4 != 0) out += '\0';
  }
  return out;
}

// Sets only the size and the pixels and leaves the other fields at Bmp's defaults. `h` may be
// negative, which stores the rows top-down. `pixels` is taken as it stands, so a caller can leave
// out padding or whole rows on purpose.
Bmp Rgb24(int w, int h, std::string pixels) {
  Bmp b;
  b.width = w;
  b.height = h;
  b.pixels = std::move(pixels);
  return b;
}

// `pixels` is the raw data of the file: packed indices with their row padding or, with compression
// 1 (8-bit) or 2 (4-bit), a run-length stream. The stated colour count follows the palette's size,
// so a case that needs a zero or forged count has to change it afterwards.
Bmp Indexed(std::uint32_t bits, int w, int h, std::vector<std::uint32_t> palette, std::string pixels,
            std::uint32_t compression = 0) {
  Bmp b;
  b.bits = bits;
  b.width = w;
  b.height = h;
  b.compression = compression;
  b.colours_used = static_cast<std::uint32_t>(palette.size());
  b.palette = std::move(palette);
  b.pixels = std::move(pixels);
  return b;
}

// Works on its own copy: `fn` changes fields first and Bytes() then lays out the file, so the
// result holds the edited values. It returns the finished bytes, which is why a case wrapped in
// Edit does not call Bytes() itself.
template <typename Fn>
std::string Edit(Bmp b, Fn fn) {
  fn(b);
  return b.Bytes();
}

// Index 0 is black here, so a 0 bit in the data gives '#': 0xa0 starts with 101 and reads ".#.".
const std::vector<std::uint32_t> kBw = {kBlack, kWhite};
// Index 1 is black here, so in the run-length cases a 1 marks '#'. The stream {1, 1, 0, 0, 0, 1}
// writes one pixel of colour 1, ends the row and ends the bitmap; pixels not written come out
// white. In {0, 2, 2, 1, 1, 1, 0, 1} the code 0, 2 moves the cursor 2 right and 1 row on, so the
// single black pixel stands in column 2 of the second row from the bottom.
const std::vector<std::uint32_t> kWb = {kWhite, kBlack};

// Each entry gives a name, the file's bytes, the expected result and the picture with its top row
// first; the expected message and the threshold follow where they matter. A truncated read still
// lists a picture, because the rows read up to the cut are kept, while refusals list none. The
// name becomes part of the test's name, so it has to be unique.
std::vector<BmpCase> Cases() {
  // A pixel is white when the sum of its channels is above the limit. For a threshold of 0.6 the
  // order of the product counts: in doubles 0.6 * 3 * 255 comes out just under 459, so the sum 3 *
  // 153 = 459 is white as expected, whereas 0.6 * 765 rounds to 459 and would make it black.
  std::vector<BmpCase> cases = {
      // Two pixels in blue, green, red order: 127+128+127 = 382 is black, 383 white.
      {"Rgb24SumsAtHalf", Rgb24(2, 1, Raw({127, 128, 127, 127, 128, 128, 0, 0})).Bytes(), kReadOk, {"#."}},
      {"SumLimitIsThresholdTimesThreeTimes255",
       Rgb24(1, 1, Raw({153, 153, 153, 0})).Bytes(),
       kReadOk,
       {"."},
       nullptr,
       0.6},
      {"Rgb32FourthByteIgnored",
       Edit(Rgb24(2, 1, Raw({255, 255, 255, 0, 0, 0, 0, 255})), [](Bmp& b) { b.bits = 32; }),
       kReadOk,
       {".#"}},
      {"PositiveHeightIsBottomUp", Rgb24(1, 2, Rgb24Rows({{kBlack}, {kWhite}})).Bytes(), kReadOk, {".", "#"}},
      {"NegativeHeightIsTopDown", Rgb24(1, -2, Rgb24Rows({{kBlack}, {kWhite}})).Bytes(), kReadOk, {"#", "."}},
      // White is strictly above the limit, at the ends of the threshold range too.
      {"Rgb24ThresholdZero",
       Rgb24(2, 1, Raw({0, 0, 0, 1, 0, 0, 0, 0})).Bytes(),
       kReadOk,
       {"#."},
       nullptr,
       0.0},
      {"Rgb24ThresholdOne",
       Rgb24(2, 1, Raw({255, 255, 255, 254, 255, 255, 0, 0})).Bytes(),
       kReadOk,
       {"##"},
       nullptr,
       1.0},
      {"PaletteThresholdZero",
       Indexed(8, 3, 1, {kBlack, 0x000001, kWhite}, Raw({0, 1, 2, 0})).Bytes(),
       kReadOk,
       {"#.."},
       nullptr,
       0.0},
      {"PaletteThresholdOne",
       Indexed(8, 3, 1, {kBlack, 0xfefefe, kWhite}, Raw({0, 1, 2, 0})).Bytes(),
       kReadOk,
       {"###"},
       nullptr,
       1.0},
      {"MaskedThresholdZero",
       Edit(Rgb24(2, 1, Raw({0, 0, 0, 0, 1, 0, 0, 0})),
            [](Bmp& b) {
              // The 8 bytes now make two 4-byte pixels with sums 0 and 1. At threshold 0 only a
              // sum above 0 is white, so the first is black and the second white.
              b.bits = 32;
              b.compression = 3;
              b.info_size = 108;
            }),
       kReadOk,
       {"#."},
       nullptr,
       0.0},
      // 127 + 127 + 127 = 381 is black; the fourth byte of the entry adds nothing.
      {"PaletteFourthBytePlaysNoPart",
       Edit(Indexed(8, 1, 1, {0x7f7f7f}, Raw({0, 0, 0, 0})), [](Bmp& b) { b.palette_fourth = 0xff; }),
       kReadOk,
       {"#"}},
      {"OneBitTopDown",
       Indexed(1, 2, -2, kBw, Raw({0x40, 0, 0, 0, 0xc0, 0, 0, 0})).Bytes(),
       kReadOk,
       {"#.", ".."}},
      {"PackedTopDown",
       Indexed(4, 2, -2, kWb, Raw({0x10, 0, 0, 0, 0x00, 0, 0, 0})).Bytes(),
       kReadOk,
       {"#.", ".."}},
      {"Rle8TopDown", Indexed(8, 2, -2, kWb, Raw({1, 1, 0, 0, 0, 1}), 1).Bytes(), kReadOk, {"#.", ".."}},
      {"Rle4TopDown", Indexed(4, 2, -2, kWb, Raw({1, 0x10, 0, 0, 0, 1}), 2).Bytes(), kReadOk, {"#.", ".."}},
      {"OneBitBlackWhite", Indexed(1, 3, 1, kBw, Raw({0xa0, 0, 0, 0})).Bytes(), kReadOk, {".#."}},
      {"OneBitWhiteBlackInverted", Indexed(1, 3, 1, kWb, Raw({0x5f, 0, 0, 0})).Bytes(), kReadOk, {".#."}},
      {"OneBitIgnoresThreshold",
       Indexed(1, 3, 1, {0x808080, 0x909090}, Raw({0xa0, 0, 0, 0})).Bytes(),
       kReadOk,
       {".#."},
       nullptr,
       1.0},
      {"OneBitEqualSumsMakeColourOneBlack",
       Indexed(1, 2, 1, {0x102030, 0x302010}, Raw({0x40, 0, 0, 0})).Bytes(),
       kReadOk,
       {".#"}},
      // One colour only: colour 1 stands as white.
      {"OneBitSingleDarkColour", Indexed(1, 2, 1, {kBlack}, Raw({0x40, 0, 0, 0})).Bytes(), kReadOk, {"#."}},
      {"OneBitSingleWhiteColour", Indexed(1, 2, 1, {kWhite}, Raw({0x40, 0, 0, 0})).Bytes(), kReadOk, {".#"}},
      // 3-bit indices 1, 2, 7 straddle the byte: 001 010 11|1.
      {"ThreeBitIndicesStraddleBytes",
       Indexed(3, 3, 1, {kWhite, kBlack, kWhite, kWhite, kWhite, kWhite, kWhite, kBlack},
               Raw({0x2b, 0x80, 0, 0}))
           .Bytes(),
       kReadOk,
       {"#.#"}},
      {"FourBitColoursUsedZeroReadsSixteen",
       Edit(Indexed(4, 2, 1,
                    {kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite, kWhite,
                     kWhite, kWhite, kWhite, kWhite, kBlack},
                    Raw({0xf0, 0, 0, 0})),
            [](Bmp& b) { b.colours_used = 0; }),
       kReadOk,
       {"#."}},
      {"IndexPastTableIsWhite",
       Indexed(8, 3, 1, {kBlack, kBlack}, Raw({1, 5, 255, 0})).Bytes(),
       kReadOk,
       {"#.."}},
      {"OldHeaderThreeByteEntriesPixelsAfterTable",
       Edit(Indexed(8, 2, 1, {kWhite, kBlack}, Raw({1, 0, 0, 0})),
            [](Bmp& b) {
              // The 12-byte header has no field for a colour count, so an 8-bit file carries the
              // full table of 256 entries. The table is filled up with white, which leaves index 1
              // as the only black.
              b.info_size = 12;
              b.colours_used = 0;
              b.palette.resize(256, kWhite);
              // Far past the end of the file. The same kind of value is refused with the longer
              // header (DataOffsetPastEnd) but must play no part here.
              b.data_offset = 9999;
            }),
       kReadOk,
       {"#."}},
      {"DataOffsetInsideTableIgnored",
       Edit(Indexed(8, 2, 1, {kWhite, kBlack}, Raw({1, 0, 0, 0})), [](Bmp& b) { b.data_offset = 20; }),
       kReadOk,
       {"#."}},
      {"DataOffsetBeyondTableSkipsGap",
       Edit(Indexed(8, 2, 1, {kWhite, kBlack}, Raw({1, 0, 0, 0})),
            [](Bmp& b) {
              // The gap is filled with 1, the black index. Pixels read from the gap instead of
              // after it would give "##" and not "#.".
              b.between = Raw({1, 1, 1});
            }),
       kReadOk,
       {"#."}},
      {"MaskedSameAsPlain32",
       Edit(Rgb24(2, 1, Raw({127, 128, 127, 9, 127, 128, 128, 9})),
            [](Bmp& b) {
              // The sums are those of the plain case: 127 + 128 + 127 = 382 is black and 127 + 128
              // + 128 = 383 is white. Counting the fourth byte, 9, would turn the first pixel
              // white.
              b.bits = 32;
              b.compression = 3;
              b.info_size = 108;
            }),
       kReadOk,
       {"#."}},
      {"MaskedEmptyBlueAddsNothing",
       Edit(Rgb24(1, 1, Raw({255, 128, 0, 0})),
            [](Bmp& b) {
              b.bits = 32;
              b.compression = 3;
              b.info_size = 124;
              // Without a blue mask the first byte, 255, drops out and the sum is 128, black.
              // Counted in, it would make 383, which is white.
              b.masks[2] = 0;
            }),
       kReadOk,
       {"#"}},
      // 10-bit channels 200, 200, 0 sum to 400 as they stand (scaled to 8 bits they would be ~100).
      {"MaskedWideChannelsUnscaled",
       Edit(Rgb24(1, 1, ""),
            [](Bmp& b) {
              b.bits = 32;
              b.compression = 3;
              b.info_size = 108;
              // Red takes bits 20 to 29, green 10 to 19 and blue 0 to 9, matching the shifts that
              // build the pixel below.
              b.masks[0] = 0x3ff00000;
              b.masks[1] = 0x000ffc00;
              b.masks[2] = 0x000003ff;
              PutLe(b.pixels, (200u << 20) | (200u << 10), 4);
            }),
       kReadOk,
       {"."}},
      {"CutInsidePixels",
       Rgb24(2, 2, Rgb24Rows({{kBlack, kWhite}}) + Raw({0, 0})).Bytes(),
       kReadTruncated,
       {"..", "#."}},
      {"PadMissingAfterRow", Rgb24(1, 2, Raw({0, 0, 0})).Bytes(), kReadFormatError, {}, kInvalidBmp},
      {"PadMissingAfterLastRow", Rgb24(1, 1, Raw({0, 0, 0})).Bytes(), kReadFormatError, {}, kInvalidBmp},
      {"StatedSizeBeyondFileStillOk",
       Edit(Rgb24(1, 1, Raw({0, 0, 0, 0})), [](Bmp& b) { b.file_size = 1u << 20; }),
       kReadOk,
       {"#"}},
      // Run-length 8: a run of 10 that starts 4 pixels before a row's end goes on 6 more.
      {"Rle8RunWrapsToNextRow",
       Indexed(8, 8, 2, kWb, Raw({4, 0, 10, 1, 0, 1}), 1).Bytes(),
       kReadOk,
       {"######..", "....####"}},
      {"Rle4RunStopsAtRowEnd",
       Indexed(4, 8, 2, kWb, Raw({4, 0x00, 10, 0x11, 0, 1}), 2).Bytes(),
       kReadOk,
       {"........", "....####"}},
      // Absolute runs go on to the next row, in both run-length forms.
      {"Rle8AbsoluteRunWrapsToNextRow",
       Indexed(8, 4, 2, kWb, Raw({2, 0, 0, 4, 1, 1, 1, 1, 0, 1}), 1).Bytes(),
       kReadOk,
       {"##..", "..##"}},
      {"Rle4AbsoluteRunWrapsToNextRow",
       Indexed(4, 4, 2, kWb, Raw({2, 0x00, 0, 4, 0x11, 0x11, 0, 1}), 2).Bytes(),
       kReadOk,
       {"##..", "..##"}},
      {"Rle4RunAlternatesNibbles", Indexed(4, 4, 1, kWb, Raw({4, 0x10, 0, 1}), 2).Bytes(), kReadOk, {"#.#."}},
      {"Rle8WithoutEndCode",
       Indexed(8, 4, 2, kWb, Raw({2, 1, 0, 0, 1, 1}), 1).Bytes(),
       kReadTruncated,
       {"#...", "##.."}},
      {"Rle8AbsoluteOddRunHasPad",
       Indexed(8, 5, 1, kWb, Raw({0, 3, 1, 0, 1, 0, 2, 1, 0, 1}), 1).Bytes(),
       kReadOk,
       {"#.###"}},
      {"Rle4AbsoluteTwoBytesNoPad",
       Indexed(4, 5, 1, kWb, Raw({0, 3, 0x10, 0x10, 2, 0x11, 0, 1}), 2).Bytes(),
       kReadOk,
       {"#.###"}},
      {"Rle4AbsoluteThreeBytesPad",
       Indexed(4, 6, 1, kWb, Raw({0, 5, 0x11, 0x11, 0x10, 0, 1, 0x11, 0, 1}), 2).Bytes(),
       kReadOk,
       {"######"}},
      {"RleDeltaMovesCursor",
       Indexed(8, 4, 3, kWb, Raw({0, 2, 2, 1, 1, 1, 0, 1}), 1).Bytes(),
       kReadOk,
       {"....", "..#.", "...."}},
      {"RleNeverWritesPastTheEdges",
       Indexed(8, 2, 1, kWb, Raw({0, 2, 9, 0, 255, 1, 0, 0, 0, 3, 1, 0, 0, 1}), 1).Bytes(),
       kReadOk,
       {".."}},
      {"RleZeroWidth",
       Indexed(8, 0, 3, kWb, Raw({200, 1, 0, 3, 1, 1, 1, 0, 0, 1}), 1).Bytes(),
       kReadOk,
       {"", "", ""}},
      // Refusals, in the order the header is read.
      {"FileHeaderCut", "BM" + Raw({1, 2, 3}), kReadFormatError, {}, kInvalidBmp},
      {"InfoHeaderSizeUnknown",
       Edit(Rgb24(1, 1, Raw({0, 0, 0, 0})), [](Bmp& b) { b.info_size = 56; }),
       kReadFormatError,
       {},
       kInvalidBmp},
      {"InfoHeaderCut", Rgb24(1, 1, "").Bytes().substr(0, 30), kReadFormatError, {}, kInvalidBmp},
      {"InfoHeaderPaddingCut",
       Edit(Rgb24(1, 1, ""), [](Bmp& b) { b.info_size = 64; }).substr(0, 70),
       kReadFormatError,
       {},
       kInvalidBmp},
      {"MasksNeedTheLongHeader",
       Edit(Rgb24(1, 1, Raw({0, 0, 0, 0})),
            [](Bmp& b) {
              // The header keeps its default length here, and masks are accepted only with the
              // lengths 108 and 124 used above.
              b.bits = 32;
              b.compression = 3;
            }),
       kReadFormatError,
       {},
       kInvalidBmp},
      {"MasksNeedMoreThanSixtyFourBytes",
       Edit(Rgb24(1, 1, Raw({0, 0, 0, 0})),
            [](Bmp& b) {
              // A length of 64 is known to the reader but still too short to bring masks along.
              b.bits = 32;
              b.compression = 3;
              b.info_size = 64;
            }),
       kReadFormatError,
       {},
       kInvalidBmp},
      {"PlanesTwo",
       Edit(Rgb24(1, 1, Raw({0, 0, 0, 0})), [](Bmp& b) { b.planes = 2; }),
       kReadFormatError,
       {},
       kBmpPlanes},
      {"ColourTableCut",
       Indexed(8, 1, 1, kBw, "").Bytes().substr(0, 14 + 40 + 6),
       kReadFormatError,
       {},
       kInvalidBmp},
      {"DataOffsetPastEnd",
       Edit(Rgb24(1, 1, ""), [](Bmp& b) { b.data_offset = 200; }),
       kReadFormatError,
       {},
       kInvalidBmp},
      {"SixteenBit",
       Edit(Rgb24(1, 1, Raw({0, 0, 0, 0})), [](Bmp& b) { b.bits = 16; }),
       kReadFormatError,
       {},
       kBmp16Bit},
      {"SixteenBitMasked",
       Edit(Rgb24(1, 1, Raw({0, 0, 0, 0})),
            [](Bmp& b) {
              // With masks the expected message is kInvalidBmp, not the kBmp16Bit of the plain
              // 16-bit case, so this combination must not end up at the message for ordinary
              // 16-bit files.
              b.bits = 16;
              b.compression = 3;
              b.info_size = 108;
            }),
       kReadFormatError,
       {},
       kInvalidBmp},
      {"EightBitWithRle4", Indexed(8, 1, 1, kBw, Raw({0, 1}), 2).Bytes(), kReadFormatError, {}, kInvalidBmp},
      {"FourBitWithRle8", Indexed(4, 1, 1, kBw, Raw({0, 1}), 1).Bytes(), kReadFormatError, {}, kInvalidBmp},
      {"ZeroBits",
       Edit(Rgb24(1, 1, Raw({0, 0, 0, 0})), [](Bmp& b) { b.bits = 0; }),
       kReadFormatError,
       {},
       kInvalidBmp},
      {"NegativeWidth",
       Edit(Rgb24(1, 1, Raw({0, 0, 0, 0})), [](Bmp& b) { b.width = -1; }),
       kReadFormatError,
       {},
       kInvalidBmp},
      {"HeightMagnitudeTooLarge",
       Edit(Rgb24(1, 1, Raw({0, 0, 0, 0})), [](Bmp& b) { b.height = INT32_MIN; }),
       kReadFormatError,
       {},
       kInvalidBmp},
      {"ColourCountForged",
       Edit(Indexed(8, 1, 1, kBw, Raw({0, 0, 0, 0})), [](Bmp& b) { b.colours_used = ~0u; }),
       kReadFormatError,
       {},
       kInvalidBmp},
      {"ColourCountPastLimit",
       Edit(Indexed(8, 1, 1, kBw, Raw({0, 0, 0, 0})), [](Bmp& b) { b.colours_used = kMaxBmpColours + 1; }),
       kReadFormatError,
       {},
       kInvalidBmp},
      {"ForgedTerabyteMap",
       Edit(Rgb24(1, 1, ""),
            [](Bmp& b) {
              // Both sizes fit a signed 32-bit field, so the header passes as valid and the
              // refusal has to come from the memory needed: 4e18 pixels are 5e17 bytes even at one
              // bit each. The result is kReadNoMemory, which sets no message.
              b.width = 2000000000;
              b.height = 2000000000;
            }),
       kReadNoMemory,
       {}},
  };
  return cases;
}

// Runs the one test body below once for every entry of Cases().
class BmpRead : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpRead, GivesResultPixelsAndMessage) {
  const BmpCase& c = GetParam();
  FilePtr file = FileFrom(c.bytes);
  ASSERT_TRUE(file);
  // A leftover message, so that the check at the end shows the reader clearing it even when
  // nothing goes wrong.
  ReadError = "left from an earlier read";
  // An address that no new bitmap can have. It is only compared, never followed, and shows whether
  // the reader wrote to `out`.
  auto* const sentinel = reinterpret_cast<potrace_bitmap_t*>(&file);
  potrace_bitmap_t* out = sentinel;
  const int result = ReadBitmap(file.get(), c.threshold, &out);
  // Fatal, because the branches below decide from the result whether `out` holds a bitmap to be
  // freed.
  ASSERT_EQ(result, c.result);
  if (result == kReadOk || result == kReadTruncated) {
    // Has to come before the owner is made: a BitmapPtr around the sentinel would try to free the
    // address of a local variable.
    ASSERT_NE(out, sentinel);
    BitmapPtr owner(out);
    EXPECT_THAT(Picture(*out), ElementsAreArray(c.picture));
  } else {
    EXPECT_EQ(out, sentinel) << "out must be untouched on failure";
  }
  // Cleared on entry, set only by a format error.
  if (result == kReadFormatError) {
    // Compares the text, not the pointer.
    EXPECT_STREQ(ReadError, c.error);
  } else {
    // Covers kReadNoMemory and kReadTruncated as well as success: neither of them leaves a
    // message.
    EXPECT_EQ(ReadError, nullptr);
  }
}

// The last argument names each test after its case. GoogleTest accepts only letters, digits and
// underscores in such names.
INSTANTIATE_TEST_SUITE_P(Encodings, BmpRead, ::testing::ValuesIn(Cases()),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A 1-bit row stores its whole bytes, XORed with the polarity mask, bits past
// the width included.
TEST(BmpOneBit, StoresWholeBytesPastTheWidth) {
  // Fatal asserts need a function that returns void, so a failed read is recorded with EXPECT_EQ
  // and an empty row is returned, which then fails the comparison too.
  const auto row_word = [](std::string pixels) {
    FilePtr file = FileFrom(Indexed(1, 3, 1, kBw, std::move(pixels)).Bytes());
    BitmapPtr bm;
    EXPECT_EQ(ReadBitmap(file.get(), 0.5, bm), kReadOk);
    return bm ? RowWords(*bm, 0) : std::vector<potrace_word>{};
  };
  // Colour 0 is black, so the bits are inverted on storing: 0xff becomes 0.
  EXPECT_THAT(row_word(Raw({0xff, 0, 0, 0})), ElementsAreArray({potrace_word{0}}));
  // 0x00 becomes 0xff in the top byte of the word. Only three pixels lie within the width, so
  // clearing the rest would give 0xe0 instead.
  EXPECT_THAT(row_word(Raw({0x00, 0, 0, 0})), ElementsAreArray({potrace_word{0xff} << (kWordBits - 8)}));

  // Nine bytes: byte j goes to word j / 8, most significant first.
  std::string pixels;
  // Each byte is written inverted, so that the polarity mask turns 0xfe into 1, 0xfd into 2 and so
  // on up to 9.
  for (int j = 1; j <= 9; ++j) pixels += static_cast<char>(~j & 0xff);
  // Nine bytes are padded to twelve, the next multiple of 4.
  pixels += Raw({0, 0, 0});
  FilePtr file = FileFrom(Indexed(1, 72, 1, kBw, pixels).Bytes());
  BitmapPtr bm;
  ASSERT_EQ(ReadBitmap(file.get(), 0.5, bm), kReadOk);
  EXPECT_THAT(RowWords(*bm, 0), ElementsAreArray(CountingByteRow(9, bm->dy)));
}

// After the end-of-bitmap code the rest of the file, up to its stated size, is
// consumed, so a stream holding more after it is left at that point.
TEST(BmpStream, CompleteReadSkipsToStatedSize) {
  // One black pixel, the end code 0, 1, and then three bytes that belong to the file but not to
  // the picture.
  Bmp b = Indexed(8, 1, 1, kWb, Raw({1, 1, 0, 1, 7, 7, 7}), 1);
  const std::string bytes = b.Bytes();
  FilePtr file = FileFrom(bytes + "tail");
  BitmapPtr bm;
  ASSERT_EQ(ReadBitmap(file.get(), 0.5, bm), kReadOk);
  // The offset counts the three skipped bytes too, so it equals the length of the whole file and
  // not the place of the end code.
  EXPECT_EQ(StreamOffset, static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(std::fgetc(file.get()), 't');
}

// A pixel cut by the end of the file is not counted; whole ones are.
TEST(BmpStream, CutPixelLeavesCountersAtLastWholePixel) {
  for (std::uint32_t bits : {24u, 32u}) {
    // Ten bytes for a row of four pixels. At 24 bits they hold three whole pixels and 1 byte of
    // the next; at 32 bits, two whole pixels and 2 bytes.
    Bmp b = Rgb24(4, 1, Raw({0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));
    b.bits = bits;
    // Whatever comes before the pixels, headers and all, found by subtraction so that the test
    // does not depend on its length.
    const std::size_t header = b.Bytes().size() - b.pixels.size();
    FilePtr file = FileFrom(b.Bytes());
    BitmapPtr bm;
    ASSERT_EQ(ReadBitmap(file.get(), 0.5, bm), kReadTruncated);
    const std::size_t whole = bits == 24 ? 3 : 2;
    // Counts 9 bytes past the header at 24 bits and 8 at 32, not the 10 that the file holds.
    EXPECT_EQ(StreamOffset, static_cast<std::int32_t>(header + whole * bits / 8)) << bits;
    EXPECT_EQ(RowByteCount, static_cast<std::int32_t>(whole * bits / 8)) << bits;
  }
}

// The 12-byte header's sizes are unsigned 16-bit: 32769 is a width of 32769 and
// a height of 32769 rows stored bottom-up, not negative numbers.
TEST(BmpOldHeader, SizesAreUnsigned) {
  // 32769 one-bit pixels need 4097 bytes, padded to 4100. As a signed 16-bit number the width
  // would read as -32767.
  Bmp wide = Indexed(1, 32769, 1, kBw, std::string(4100, '\xff'));
  wide.info_size = 12;
  wide.colours_used = 0;
  // 0x7f has only its top bit clear, so pixel 0 is black and pixel 1 already white.
  wide.pixels[0] = '\x7f';  // colour 0, black, at x 0
  FilePtr file = FileFrom(wide.Bytes());
  BitmapPtr bm;
  ASSERT_EQ(ReadBitmap(file.get(), 0.5, bm), kReadOk);
  EXPECT_EQ(bm->w, 32769);
  EXPECT_EQ(bm->h, 1);
  EXPECT_TRUE(GetPixel(*bm, 0, 0));
  EXPECT_FALSE(GetPixel(*bm, 1, 0));

  // Every row holds a single pixel but is still padded to 4 bytes.
  Bmp tall = Indexed(1, 1, 32769, kBw, std::string(4 * 32769, '\xff'));
  tall.info_size = 12;
  tall.colours_used = 0;
  tall.pixels[0] = '\x7f';  // the first file row, the bottom one
  file = FileFrom(tall.Bytes());
  ASSERT_EQ(ReadBitmap(file.get(), 0.5, bm), kReadOk);
  EXPECT_EQ(bm->h, 32769);
  // Row 0 is the bottom one. Had the height been taken as negative, the rows would run top-down
  // and the black pixel would be at y = 32768.
  EXPECT_TRUE(GetPixel(*bm, 0, 0));
  EXPECT_FALSE(GetPixel(*bm, 0, 32768));
}

// A stream that reports one read error after `first`, then delivers `rest`:
// the reader takes the error as the end of the file, and whatever it reads
// after that shows in what is left of `rest`.
struct SplitStream {
  std::string first;
  std::string rest;
  // Position in `first` and `rest` taken as one sequence.
  std::size_t at = 0;
  // Set once the error has been reported; until then nothing of `rest` is given out.
  bool failed = false;
};

// The read function for fopencookie: it returns the number of bytes delivered, 0 at the end or -1
// on an error. With 60 bytes in `first` and a large buffer, the first call delivers 60, the second
// fails and the third delivers `rest`.
ssize_t ReadSplit(void* cookie, char* buffer, std::size_t size) {
  auto* stream = static_cast<SplitStream*>(cookie);
  const std::size_t total = stream->first.size() + stream->rest.size();
  // Reports the error a single time, exactly when `first` is used up. The flag lets later calls
  // pass.
  if (stream->at == stream->first.size() && !stream->failed) {
    stream->failed = true;
    errno = EIO;
    return -1;
  }
  std::size_t n = 0;
  // Stops at the end of `first` as long as the error is still due, so no call delivers bytes from
  // both sides of it.
  while (n < size && stream->at < total && (stream->failed || stream->at < stream->first.size())) {
    buffer[n++] = stream->at < stream->first.size() ? stream->first[stream->at]
                                                    : stream->rest[stream->at - stream->first.size()];
    ++stream->at;
  }
  return static_cast<ssize_t>(n);
}

// A read that ends early (result 1) makes no skip to the stated file size:
// nothing is read after the end was met.
TEST(BmpStream, CutReadMakesNoSkipToStatedSize) {
  for (const bool rle : {false, true}) {
    SCOPED_TRACE(rle ? "run-length" : "uncompressed");
    // Both forms give one full black row, the bottom one, and then end: the run-length stream has
    // no end code, and the plain one lacks its second row.
    Bmp b = rle ? Indexed(8, 2, 2, kWb, Raw({2, 1, 0, 0}), 1) : Rgb24(2, 2, Rgb24Rows({{kBlack, kBlack}}));
    // States 4 bytes more than there are, the length of "tail". A skip to the stated size would
    // use up the tail exactly.
    b.file_size = static_cast<std::uint32_t>(b.Bytes().size() + 4);
    SplitStream split{b.Bytes(), "tail"};
    const cookie_io_functions_t io{ReadSplit, nullptr, nullptr, nullptr};
    // `split` is declared before `file` and so outlives the stream that reads from it. Without a
    // close function in `io`, closing the stream leaves it alone.
    FilePtr file(fopencookie(&split, "r", io));
    ASSERT_TRUE(file);
    BitmapPtr bm;
    ASSERT_EQ(ReadBitmap(file.get(), 0.5, bm), kReadTruncated);
    EXPECT_THAT(Picture(*bm), ElementsAreArray({"..", "##"}));
    EXPECT_EQ(StreamOffset, static_cast<std::int32_t>(split.first.size()));
    // Drops the stream's error state. ReadSplit has already failed once and now delivers `rest`,
    // so getting 't' shows that no byte of the tail was taken.
    std::clearerr(file.get());
    EXPECT_EQ(std::fgetc(file.get()), 't') << "the tail was read";
  }
}

// Blanks before "BM" do not count: offsets are from the magic.
TEST(BmpStream, OffsetsCountFromTheMagic) {
  // The newlines go in front of the finished bytes, so the offset and size fields inside still
  // count from the 'B'.
  FilePtr file = FileFrom("\n\n" + Indexed(8, 2, 1, kWb, Raw({1, 0, 0, 0})).Bytes());
  BitmapPtr bm;
  ASSERT_EQ(ReadBitmap(file.get(), 0.5, bm), kReadOk);
  EXPECT_THAT(Picture(*bm), ElementsAreArray({"#."}));
}

}  // namespace
}  // namespace quillform::test
