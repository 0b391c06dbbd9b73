// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Translations.h"

#include <gtest/gtest.h>

#include <string>

namespace quillform {
namespace {

TEST(FillIn, PutsEachValueInPlaceOfItsNumber) {
  EXPECT_EQ(FillIn("Could not write \"%1\": %2.", {"a.pdf", "the disk is full"}),
            "Could not write \"a.pdf\": the disk is full.");
  // A translation may put them in another order, or one of them twice.
  EXPECT_EQ(FillIn("%2 <- %1, %1", {"x", "y"}), "y <- x, x");
}

TEST(FillIn, KeepsValuesAsBytesAndDoesNotSearchThemAgain) {
  // A file name that is not UTF-8, and one that holds a placeholder itself.
  const std::string latin1 = "bild\xE4.png";
  EXPECT_EQ(FillIn("%1: %2", {latin1, "%1%2"}), latin1 + ": %1%2");
}

TEST(FillIn, LeavesOtherPercentSignsAlone) {
  EXPECT_EQ(FillIn("%1 % of %3 %", {"50"}), "50 % of %3 %");
  EXPECT_EQ(FillIn("100%", {}), "100%");
  EXPECT_EQ(FillIn("ends in %", {"x"}), "ends in %");
}

TEST(MessageLocale, IsEnglishWhileNothingIsTranslated) {
  ASSERT_FALSE(ProgramTranslated());
  EXPECT_EQ(MessageLocale().toString(1234567), QStringLiteral("1,234,567"));
  EXPECT_EQ(MessageLocale().toString(0.25, 'f', 2), QStringLiteral("0.25"));
}

}  // namespace
}  // namespace quillform
