/*
 * Drives the tree-backed registry provider through its low-level calls (OpenKey, EnumKey,
 * QueryValue, CloseKey) and their status codes, below the reader used elsewhere. Tests fill the
 * tree through test::TestRegistry, then open keys under kHkeyLocalMachine, mostly with ScopedKey.
 * They pin down the CurrentControlSet alias, the order of subkeys, the in/out size rules of the
 * name and value buffers, and that a handle is dead once closed. A parameterized suite checks
 * UTF-16LE decoding, including how broken surrogates are replaced.
 */
#include "registry/tree_provider.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "text/unicode.h"
#include "test_registry.h"

namespace vantrel {
namespace {

// Each test gets its own empty registry through the fixture member.
struct TreeProviderFixture : testing::Test {
  test::TestRegistry reg;

  // Enumerates with rising indexes until EnumKey returns anything but kRegSuccess, so an error or
  // a name too long for the 256-byte buffer ends the list as surely as kRegNoMoreItems.
  std::vector<std::string> SubkeyNames(std::string_view path) {
    ScopedKey key(reg.provider, kHkeyLocalMachine, path);
    std::vector<std::string> names;
    std::array<char, 256> name{};
    for (std::uint32_t index = 0;; ++index) {
      // The size is in/out: buffer capacity going in, name length without the NUL coming out, so
      // it must be reset before every call.
      std::uint32_t size = name.size();
      if (reg.provider.EnumKey(key.Get(), index, name, size) != kRegSuccess) break;
      names.emplace_back(name.data(), size);
    }
    return names;
  }
};

// The second read checks that case-blind matching holds through the CurrentControlSet alias too,
// and the open count shows the reader closes what it opens.
TEST_F(TreeProviderFixture, CurrentControlSetFollowsSelectCurrent) {
  reg.Key("SYSTEM\\Select").SetDword("Current", 2);
  reg.Key("SYSTEM\\ControlSet001\\Enum\\PCI").SetString("Which", "one");
  reg.Key("SYSTEM\\ControlSet002\\Enum\\PCI").SetString("Which", "two");
  EXPECT_EQ(reg.Reader().ReadRegistryValue("SYSTEM\\CurrentControlSet\\Enum\\PCI", "Which"), "two");
  EXPECT_EQ(reg.Reader().ReadRegistryValue("system\\currentcontrolset\\ENUM\\pci", "WHICH"), "two")
      << "names match without regard to case";
  EXPECT_EQ(reg.provider.OpenKeyCount(), 0u);
}

// The alias resolves to nothing when Select is missing, when Current is a string rather than a
// DWORD, or when Select sits outside SYSTEM.
TEST_F(TreeProviderFixture, CurrentControlSetIsAbsentWithoutAUsableSelect) {
  reg.Key("SYSTEM\\ControlSet001\\Enum");
  ScopedKey no_select(reg.provider, kHkeyLocalMachine, "SYSTEM\\CurrentControlSet");
  EXPECT_EQ(no_select.Status(), kRegFileNotFound);
  reg.Key("SYSTEM\\Select").SetString("Current", "1");  // a text, not a number
  ScopedKey text_select(reg.provider, kHkeyLocalMachine, "SYSTEM\\CurrentControlSet");
  EXPECT_EQ(text_select.Status(), kRegFileNotFound);
  reg.Key("SOFTWARE\\Select").SetDword("Current", 1);
  ScopedKey elsewhere(reg.provider, kHkeyLocalMachine, "SOFTWARE\\CurrentControlSet");
  EXPECT_EQ(elsewhere.Status(), kRegFileNotFound) << "only below SYSTEM";
}

// Insertion order is scrambled on purpose; enumeration must still come out sorted.
TEST_F(TreeProviderFixture, SubkeysInRegistryOrderWhateverTheInsertionOrder) {
  for (const char* name : {"b", "_x", "A", "a1", "Z"}) reg.Key(std::string("K\\") + name);
  // Upper-case ordinal: '_' (0x5F) sorts after the letters once they are folded.
  EXPECT_EQ(SubkeyNames("K"), (std::vector<std::string>{"A", "a1", "b", "Z", "_x"}));
}

// Names need room for their NUL: ten characters fail with kRegMoreData in 10 bytes but succeed in
// 11, reporting size 10, and index 1 is past the only subkey. Value sizes instead include the NUL,
// one byte per character here, so "abc" needs 4 bytes.
TEST_F(TreeProviderFixture, NameAndValueBuffersFollowTheSeamContract) {
  reg.Key(std::string("K\\") + std::string(10, 'n'));
  ScopedKey key(reg.provider, kHkeyLocalMachine, "K");
  std::array<char, 10> small{};  // the name needs 11 with its NUL
  std::uint32_t size = small.size();
  EXPECT_EQ(reg.provider.EnumKey(key.Get(), 0, small, size), kRegMoreData);
  std::array<char, 11> exact{};
  size = exact.size();
  EXPECT_EQ(reg.provider.EnumKey(key.Get(), 0, exact, size), kRegSuccess);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(reg.provider.EnumKey(key.Get(), 1, exact, size), kRegNoMoreItems);

  reg.Key("V").SetString("Text", "abc");
  ScopedKey values(reg.provider, kHkeyLocalMachine, "V");
  std::array<std::byte, 3> tight{};
  std::uint32_t type = 0;
  std::uint32_t data_size = tight.size();
  EXPECT_EQ(reg.provider.QueryValue(values.Get(), "Text", type, tight, data_size), kRegMoreData)
      << "three characters and the NUL do not fit in three bytes";
  std::array<std::byte, 4> fits{};
  data_size = fits.size();
  ASSERT_EQ(reg.provider.QueryValue(values.Get(), "Text", type, fits, data_size), kRegSuccess);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(data_size, 4u);
  EXPECT_EQ(reg.provider.QueryValue(values.Get(), "Missing", type, fits, data_size), kRegFileNotFound);
}

// OpenKeyCount tracks live handles; after CloseKey the same handle number is refused by EnumKey, a
// second CloseKey, and OpenKey relative to it.
TEST_F(TreeProviderFixture, HandlesAreValidOnlyWhileOpen) {
  reg.Key("K");
  RegKey opened = 0;
  ASSERT_EQ(reg.provider.OpenKey(kHkeyLocalMachine, "K", kKeyRead, opened), kRegSuccess);
  EXPECT_EQ(reg.provider.OpenKeyCount(), 1u);
  EXPECT_EQ(reg.provider.CloseKey(opened), kRegSuccess);
  EXPECT_EQ(reg.provider.OpenKeyCount(), 0u);
  std::array<char, 16> name{};
  std::uint32_t size = name.size();
  EXPECT_EQ(reg.provider.EnumKey(opened, 0, name, size), kRegInvalidHandle);
  EXPECT_EQ(reg.provider.CloseKey(opened), kRegInvalidHandle);
  EXPECT_EQ(reg.provider.OpenKey(opened, "", kKeyRead, opened), kRegInvalidHandle);
}

// The UTF-16LE bytes to decode and the UTF-8 they must produce.
struct Utf16Case {
  const char* label;
  std::string utf16le;
  std::string utf8;
};

// Makes googletest print only the label when a case fails, instead of its raw bytes.
void PrintTo(const Utf16Case& c, std::ostream* out) { *out << c.label; }

class Utf16Decoding : public testing::TestWithParam<Utf16Case> {};

// Views the string's chars as std::byte, the span type Utf16LeToUtf8 takes.
TEST_P(Utf16Decoding, DecodesOrReplaces) {
  const std::string& bytes = GetParam().utf16le;
  EXPECT_EQ(Utf16LeToUtf8(std::as_bytes(std::span(bytes.data(), bytes.size()))), GetParam().utf8);
}

// Code units are little-endian byte pairs. An unpaired high or low surrogate, including one at the
// very end, becomes EF BF BD (U+FFFD) and the next unit decodes on its own; an odd last byte is
// dropped and a NUL unit stays a NUL byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16Decoding,
    testing::Values(Utf16Case{"ascii", std::string("A\0b\0", 4), "Ab"},
                    Utf16Case{"two_and_three_byte_forms", std::string("\xE9\0\xAC\x20", 4), "\xC3\xA9\xE2\x82\xAC"},
                    Utf16Case{"surrogate_pair", std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},
                    Utf16Case{"lone_high_surrogate", std::string("\x3D\xD8" "A\0", 4), "\xEF\xBF\xBD" "A"},
                    Utf16Case{"lone_low_surrogate", std::string("\x00\xDE", 2), "\xEF\xBF\xBD"},
                    Utf16Case{"high_surrogate_at_the_end", std::string("A\0\x3D\xD8", 4), "A\xEF\xBF\xBD"},
                    Utf16Case{"odd_trailing_byte_ignored", std::string("A\0B", 3), "A"},
                    Utf16Case{"nul_kept", std::string("A\0\0\0B\0", 6), std::string("A\0B", 3)}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace vantrel
