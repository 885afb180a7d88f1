/*
 * Tests the small string helpers used on registry text: cutting at the first NUL, splitting at a
 * separator, case-insensitive replacement of every match, and moving an index counter on.
 */
#include "registry/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

using namespace std::string_literals;

TEST(TrimAtNul, CutsAtFirstNul) {
  EXPECT_EQ(TrimAtNul("abc"), "abc");
  // The s suffix keeps the embedded NULs in the std::string; a plain literal would end at the
  // first one.
  EXPECT_EQ(TrimAtNul("\0abc"s), "");
  EXPECT_EQ(TrimAtNul("ab\0c\0"s), "ab");
  EXPECT_EQ(TrimAtNul(""), "");
}

struct SplitCase {
  std::string text;
  bool take_left;
  bool from_first;
  std::string expected;
};

class SplitAtSeparatorTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitAtSeparatorTest, PicksThePart) {
  const auto& c = GetParam();
  EXPECT_EQ(SplitAtSeparator(c.text, "\\", c.take_left, c.from_first), c.expected);
}

// take_left and from_first choose the side and which separator to use. With no separator both
// sides are empty, and a trailing separator gives an empty right part and everything before it as
// the left part.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitAtSeparatorTest,
    testing::Values(SplitCase{"A\\B\\C", true, true, "A"}, SplitCase{"A\\B\\C", false, true, "B\\C"},
                    SplitCase{"A\\B\\C", true, false, "A\\B"},
                    SplitCase{"A\\B\\C", false, false, "C"},
                    SplitCase{"ABC", true, true, ""}, SplitCase{"ABC", false, false, ""},
                    SplitCase{"AB\\", true, false, "AB"}, SplitCase{"AB\\", false, false, ""},
                    SplitCase{"\\", true, true, ""}, SplitCase{"", true, false, ""}));

TEST(SplitAtSeparator, LongSeparatorSkipsExactlyOneCharacter) {
  // The right part starts one character after the separator's start, whatever the separator's
  // length, so the second colon stays.
  EXPECT_EQ(SplitAtSeparator("A::B", "::", false, true), ":B");
}

struct ReplaceCase {
  std::string text;
  std::string search;
  std::string replacement;
  std::string expected;
};

class ReplaceAllTest : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, ReplacesEveryOccurrenceIgnoringCase) {
  auto c = GetParam();
  const std::string result = ReplaceAll(c.text, c.search, c.replacement);
  EXPECT_EQ(result, c.expected);
  // ReplaceAll changes its argument in place as well as returning the result.
  EXPECT_EQ(c.text, c.expected) << "the caller's text holds the result too";
}

// Replaced text is not searched again, so replacing & with && doubles each & once and does not
// loop; xXx shows that the search ignores case.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllTest,
    testing::Values(ReplaceCase{"A&B&C", "&", "\\", "A\\B\\C"}, ReplaceCase{"ABC", "&", "\\", "ABC"},
                    ReplaceCase{"xXx", "x", "y", "yyy"}, ReplaceCase{"", "&", "\\", ""},
                    ReplaceCase{"&&", "&", "&&", "&&&&"},  // replacement holding the search text
                    ReplaceCase{"abab", "ab", "X", "XbXb"}));

TEST(NextIndex, AdvancesByOne) {
  // Starting from -1, the first call gives 0, the first valid index.
  std::int32_t counter = -1;
  NextIndex(counter);
  EXPECT_EQ(counter, 0);
  NextIndex(counter);
  EXPECT_EQ(counter, 1);
}

}  // namespace
}  // namespace vantrel
