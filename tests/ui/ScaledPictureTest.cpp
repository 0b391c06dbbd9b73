// SPDX-License-Identifier: GPL-3.0-or-later
// The copy each view holds of its raster: whole-factor box averages for a
// raster beyond the bound, computed here by hand for tiny fixtures.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/ScaledPicture.h"

namespace quillform {
namespace {

TEST(HeldImage, AveragesWholeFactorBoxesOfArgbBytes) {
  // 7 x 2 pixels held within 3: columns in boxes of 3 (the last box holds one
  // pixel), rows in boxes of 1. Bytes alpha, red, green, blue.
  constexpr int kW = 7;
  constexpr int kH = 2;
  std::vector<std::uint8_t> bytes(4 * kW * kH);
  const auto put = [&bytes](int x, int y, int a, int r, int g, int b) {
    std::uint8_t* p = bytes.data() + 4 * (kW * y + x);
    p[0] = static_cast<std::uint8_t>(a);
    p[1] = static_cast<std::uint8_t>(r);
    p[2] = static_cast<std::uint8_t>(g);
    p[3] = static_cast<std::uint8_t>(b);
  };
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) put(x, y, 255, 255, 255, 255);
  }
  put(0, 0, 255, 0, 30, 90);
  put(1, 0, 255, 30, 60, 90);
  put(2, 0, 255, 60, 90, 90);
  put(3, 1, 0, 255, 0, 0);  // transparent: no colour, a third of the alpha
  put(6, 1, 255, 10, 20, 30);

  const QImage held = HeldImage(bytes.data(), 4 * kW, kW, kH, PixelLayout::ArgbBytes, 3);
  ASSERT_EQ(held.size(), QSize(3, 2));
  ASSERT_EQ(held.format(), QImage::Format_ARGB32_Premultiplied);
  const auto at = [&held](int x, int y) { return reinterpret_cast<const QRgb*>(held.constScanLine(y))[x]; };
  EXPECT_EQ(at(0, 0), qRgba(30, 60, 90, 255));
  EXPECT_EQ(at(1, 0), qRgba(255, 255, 255, 255));
  EXPECT_EQ(at(2, 0), qRgba(255, 255, 255, 255));
  EXPECT_EQ(at(1, 1), qRgba(170, 170, 170, 170));  // (0 + 255 + 255) / 3, premultiplied
  EXPECT_EQ(at(2, 1), qRgba(10, 20, 30, 255));
}

TEST(HeldImage, KeepsARasterWithinTheBoundAndWrapsCairosWithoutACopy) {
  std::vector<std::uint32_t> words = {0xff000000u, 0xffffffffu, 0xff808080u, 0x80404040u};
  auto* memory = reinterpret_cast<unsigned char*>(words.data());
  const QImage held = HeldImage(memory, 8, 2, 2, PixelLayout::NativePremultiplied, 2);
  ASSERT_EQ(held.size(), QSize(2, 2));
  EXPECT_EQ(held.constBits(), memory);

  // Two rows of four, held within two: the columns in boxes of two, the rows,
  // already within the bound, kept.
  std::vector<std::uint32_t> wide = {0xff000000u, 0xff000000u, 0xffffffffu, 0xff0000ffu,
                                     0xff000000u, 0xff000000u, 0xffffffffu, 0xff0000ffu};
  const QImage reduced =
      HeldImage(reinterpret_cast<unsigned char*>(wide.data()), 16, 4, 2, PixelLayout::NativePremultiplied, 2);
  ASSERT_EQ(reduced.size(), QSize(2, 2));
  for (int y = 0; y < 2; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(reduced.constScanLine(y));
    EXPECT_EQ(row[0], qRgba(0, 0, 0, 255));
    EXPECT_EQ(row[1], qRgba(128, 128, 255, 255));  // (255 + 0 + 1) / 2 rounds to nearest
  }
}

}  // namespace
}  // namespace quillform
