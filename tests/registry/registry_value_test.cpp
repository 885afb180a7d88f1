/*
 * Tests the registry reader by storing values with raw type codes and UTF-16LE bytes in a
 * TestRegistry, then comparing what ReadRegistryValue and EnumSubkeyName give back. The
 * parameterized cases fix the text rules: a string reads whole only if it and its NUL fit in 1024
 * counted bytes, a multi-string gives its first string, a DWORD gives upper-case hex without
 * leading zeros (and zero gives empty), and other types give empty. The plain tests cover the
 * default value, case-blind paths and names, subkey enumeration order and its name limit, and
 * CurrentControlSet resolved through Select\Current. Reads are expected to leave no key open.
 */
#include <gtest/gtest.h>

#include "test_names.h"

#include <cctype>
#include <string>
#include <vector>

#include "text/unicode.h"
#include "test_registry.h"

namespace vantrel {
namespace {

using test::TestRegistry;

// Appends a two-byte UTF-16 NUL unless told not to, so "ab" becomes six bytes: 'a',0,'b',0,0,0.
std::string Utf16(std::string_view utf8, bool with_nul = true) {
  std::string data = Utf8ToUtf16Le(utf8);
  if (with_nul) data.append(2, '\0');
  return data;
}

// The label becomes the generated test's name through test::LabelName, type is the raw registry
// type code stored with the bytes in data, and expected is the reader's exact result.
struct ValueCase {
  const char* label;
  std::uint32_t type;
  std::string data;
  std::string expected;
};

// Little-endian, low byte first: 0x2A5 becomes the bytes A5 02 00 00.
std::string Dword(std::uint32_t v) {
  std::string data(4, '\0');
  for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return data;
}

class ReadRegistryValueTest : public testing::TestWithParam<ValueCase> {};

// Each case gets a fresh registry, so no value from another case can answer the read.
TEST_P(ReadRegistryValueTest, ReadsByTheTypeRules) {
  const auto& c = GetParam();
  TestRegistry reg;
  reg.Key("SOFTWARE\\Test").SetValue("Value", c.type, c.data);
  EXPECT_EQ(reg.Reader().ReadRegistryValue("SOFTWARE\\Test", "Value"), c.expected);
  EXPECT_EQ(reg.provider.OpenKeyCount(), 0u) << "every read closes its key";
}

// k1023 plus its NUL is exactly 1024 and fits, while k1024 plus its NUL needs 1025 and reads as
// empty.
const std::string k1023(1023, 'x');
const std::string k1024(1024, 'x');
// Each accented character is two UTF-8 bytes, so the expected result is 2046 bytes long, yet it
// reads whole because the limit counts one byte per character.
const std::string kAccented1023 = [] {
  std::string s;
  for (int i = 0; i < 1023; ++i) s += "\xC3\xA9";  // one ANSI byte each
  return s;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadRegistryValueTest,
    testing::Values(
        ValueCase{"empty string", 1, Utf16(""), ""},
        ValueCase{"string", 1, Utf16("hello world"), "hello world"},
        ValueCase{"1023 bytes read whole", 1, Utf16(k1023), k1023},
        ValueCase{"1024 bytes plus NUL do not fit", 1, Utf16(k1024), ""},
        ValueCase{"1024 bytes without NUL fill the buffer", 1, Utf16(k1024, false), k1024},
        ValueCase{"the limit counts ANSI bytes", 1, Utf16(kAccented1023), kAccented1023},
        ValueCase{"first string of a multi-string", 7, Utf16("one") + Utf16("two") + Utf16(""), "one"},
        ValueCase{"expandable string", 2, Utf16("%SystemRoot%"), ""},
        ValueCase{"binary", 3, "\x01\x02", ""},
        ValueCase{"qword", 11, Dword(5) + Dword(0), ""},
        ValueCase{"dword 0", 4, Dword(0), ""},
        ValueCase{"dword 1", 4, Dword(1), "1"},
        ValueCase{"dword 0x0F", 4, Dword(0x0F), "F"},
        ValueCase{"dword 0x10", 4, Dword(0x10), "10"},
        ValueCase{"dword 0x100", 4, Dword(0x100), "100"},
        ValueCase{"dword 0x2A5", 4, Dword(0x2A5), "2A5"},
        ValueCase{"dword 0x80000000", 4, Dword(0x80000000), "80000000"},
        ValueCase{"dword 0xFFFFFFFF", 4, Dword(0xFFFFFFFF), "FFFFFFFF"},
        ValueCase{"dword 0x0A0B", 4, Dword(0x0A0B), "A0B"}),
    test::LabelName{});

// An empty value name reads the key's default value, and a missing value or key reads as empty
// rather than failing.
TEST(ReadRegistryValue, DefaultValueMissingValueAndMissingKey) {
  TestRegistry reg;
  auto& key = reg.Key("SOFTWARE\\Test");
  key.SetString("", "the default");
  key.SetString("Named", "named value");
  const auto reader = reg.Reader();
  EXPECT_EQ(reader.ReadRegistryValue("SOFTWARE\\Test", ""), "the default");
  EXPECT_EQ(reader.ReadRegistryValue("software\\TEST", "nAmEd"), "named value");
  EXPECT_EQ(reader.ReadRegistryValue("SOFTWARE\\Test", "Missing"), "");
  EXPECT_EQ(reader.ReadRegistryValue("SOFTWARE\\Nowhere", "Named"), "");
  EXPECT_EQ(reg.provider.OpenKeyCount(), 0u);
}

// Names of 254, 255 and 1 characters sort as a..., b..., c, so indexes 0, 1 and 2 meet them in
// that order; index 2 still answers after the too-long name at index 1, and index 3 is past the
// end.
TEST(EnumSubkeyName, NameBufferHolds254CharactersAndTheNul) {
  TestRegistry reg;
  reg.Key("K\\" + std::string(254, 'a'));
  reg.Key("K\\" + std::string(255, 'b'));
  reg.Key("K\\c");
  const auto reader = reg.Reader();
  const ScopedKey key = reader.Open("K");
  EXPECT_EQ(reader.EnumSubkeyName(key, 0), std::string(254, 'a'));
  EXPECT_EQ(reader.EnumSubkeyName(key, 1), std::nullopt) << "a 255-character name ends the enumeration";
  EXPECT_EQ(reader.EnumSubkeyName(key, 2), "c");
  EXPECT_EQ(reader.EnumSubkeyName(key, 3), std::nullopt);
}

TEST(EnumSubkeyName, ListsSubkeysInRegistryOrder) {
  TestRegistry reg;
  for (const char* name : {"beta", "Alpha", "_under", "GAMMA", "0digit"}) reg.Key(std::string("K\\") + name);
  const auto reader = reg.Reader();
  const ScopedKey key = reader.Open("K");
  std::vector<std::string> names;
  // The condition declares name each pass, so the loop stops at the first index that yields
  // nullopt.
  for (std::uint32_t i = 0; auto name = reader.EnumSubkeyName(key, i); ++i) names.push_back(*name);
  // Compared in upper case: '_' (0x5F) sorts after the letters.
  EXPECT_EQ(names, (std::vector<std::string>{"0digit", "Alpha", "beta", "GAMMA", "_under"}));
}

// Opening a missing path gives a ScopedKey that reports not open instead of throwing, and
// enumerating through it yields nullopt.
TEST(EnumSubkeyName, FailsOnAKeyThatIsNotOpen) {
  TestRegistry reg;
  const auto reader = reg.Reader();
  const ScopedKey missing = reader.Open("No\\Such\\Key");
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(reader.EnumSubkeyName(missing, 0), std::nullopt);
}

// Current = 2 selects ControlSet002 over ControlSet001, so reading through CurrentControlSet gives
// "two".
TEST(CurrentControlSet, ResolvesThroughSelectCurrent) {
  TestRegistry reg;
  reg.Key("SYSTEM\\Select").SetDword("Current", 2);
  reg.Key("SYSTEM\\ControlSet001\\Control").SetString("Which", "one");
  reg.Key("SYSTEM\\ControlSet002\\Control").SetString("Which", "two");
  EXPECT_EQ(reg.Reader().ReadRegistryValue("SYSTEM\\CurrentControlSet\\Control", "Which"), "two");
}

}  // namespace
}  // namespace vantrel
