/*
 * Tests DecodeByByteOrderMark, which gives UTF-8 text for input that starts with a UTF-8 or UTF-16
 * mark and nullopt for anything else, and Trim, which strips only the characters it is given.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "text/unicode.h"

namespace vantrel {
namespace {

struct BomCase {
  const char* name;
  std::string bytes;
  std::optional<std::string> text;
};

// Reg files and INF files both open with one of these, or with none.
TEST(DecodeByByteOrderMark, DecodesEachMarkAndLeavesTextWithoutOne) {
  for (const BomCase& c : {
           BomCase{"utf8", "\xEF\xBB\xBFGr\xC3\xA4" "fik", "Gr\xC3\xA4" "fik"},
           BomCase{"utf16le", std::string("\xFF\xFE" "A\0\xE4\0", 6), "A\xC3\xA4"},
           BomCase{"utf16be", std::string("\xFE\xFF\0A\0\xE4", 6), "A\xC3\xA4"},
           BomCase{"utf16le_odd_byte", std::string("\xFF\xFE" "A\0B", 5), "A"},
           BomCase{"none", "REGEDIT4", std::nullopt},
           BomCase{"half_a_mark", "\xEF\xBB", std::nullopt},
           BomCase{"empty", "", std::nullopt},
       }) {
    EXPECT_EQ(DecodeByByteOrderMark(c.bytes), c.text) << c.name;
  }
}

TEST(Trim, RemovesOnlyTheGivenBlanksAtEitherEnd) {
  EXPECT_EQ(Trim(" \t a b \r"), "a b");
  EXPECT_EQ(Trim(" \t\r "), "");
  EXPECT_EQ(Trim("a\n"), "a\n") << "a newline is not a blank unless given";
  EXPECT_EQ(Trim("\x1a" "x\x1a", "\x1a"), "x");
}

}  // namespace
}  // namespace vantrel
