/*
 * Tests the parser that turns registry export text into a RegistryTree. Parse puts a header and a
 * blank line in front of a body. Value walks the tree node by node to reach a value's raw type and
 * bytes. Read goes through TreeProvider and RegistryReader, so a value comes back as the string
 * the rest of the program would see. Parameterised cases check the stored type code and bytes for
 * each data syntax, and further tests cover key merging, deletions, ordering, ANSI and UTF-16
 * exports, an export written by Windows, and the messages that ParseRegFile and LoadRegFile throw.
 */
#include "sources/reg_file.h"

#include <gtest/gtest.h>

#include "test_names.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "registry/registry_reader.h"
#include "registry/tree_provider.h"
#include "text/unicode.h"

namespace vantrel {
namespace {

// One code page shared by every parse and every read, so ANSI text converts the same way in both
// directions.
const CodePage kCodePage;

// Joins the header and the body with a CRLF blank line, as an exported file has. Pass "REGEDIT4"
// as the header to test the older ANSI format.
RegistryTree Parse(std::string_view body, std::string_view header = "Windows Registry Editor Version 5.00") {
  return ParseRegFile(std::string(header) + "\r\n\r\n" + std::string(body), kCodePage);
}

// Goes through the provider and reader the program uses, so the result is the converted string.
// The tests expect an empty string when the value or its key is absent.
std::string Read(const RegistryTree& tree, std::string_view path, std::string_view name) {
  TreeProvider provider(tree, kCodePage);
  return RegistryReader(provider, kCodePage).ReadRegistryValue(path, name);
}

// Returns null as soon as one path component is missing, which lets tests check deletions. Paths
// leave out HKEY_LOCAL_MACHINE because keys under that root sit directly below the tree root.
const RegistryValue* Value(const RegistryTree& tree, std::string_view path, std::string_view name) {
  const RegistryNode* node = &tree.Root();
  for (auto part : SplitKeyPath(path)) {
    node = node->FindChild(part);
    if (node == nullptr) return nullptr;
  }
  return node->FindValue(name);
}

// One value line and what it must store: type is the registry type number.
struct FormatCase {
  const char* label;
  std::string body;
  std::uint32_t type;
  std::string data;  // raw bytes as stored
};

// Builds the stored form of a string value: UTF-16LE text followed by a two-byte terminator. For
// example, "x" gives the four bytes 78 00 00 00.
std::string U16(std::string_view s) { return Utf8ToUtf16Le(s) + std::string(2, '\0'); }

class RegFileFormatTest : public testing::TestWithParam<FormatCase> {};

TEST_P(RegFileFormatTest, StoresTheValueAsTheRegistryDoes) {
  const auto& c = GetParam();
  // Every case puts its line under key K and names its value v.
  const RegistryTree tree = Parse("[HKEY_LOCAL_MACHINE\\K]\r\n" + c.body + "\r\n");
  const RegistryValue* value = Value(tree, "K", "v");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->type, c.type);
  EXPECT_EQ(value->data, c.data);
}

// Types 1, 2, 3, 4, 7 and 11 are the registry's string, expandable string, binary, dword,
// multi-string and qword codes. A dword is stored little-endian, so 0000002a becomes 2a 00 00 00.
// A multi-string ends with one more terminator after its last string. A trailing backslash carries
// the hex bytes on into the next line.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegFileFormatTest,
    testing::Values(
        FormatCase{"string", R"("v"="plain text")", 1, U16("plain text")},
        FormatCase{"escapes", R"("v"="C:\\Windows \"quoted\"")", 1, U16("C:\\Windows \"quoted\"")},
        FormatCase{"unicode", "\"v\"=\"caf\xC3\xA9\"", 1, U16("caf\xC3\xA9")},
        FormatCase{"dword", R"("v"=dword:0000002a)", 4, std::string("\x2a\0\0\0", 4)},
        FormatCase{"binary", R"("v"=hex:01,ff,00)", 3, std::string("\x01\xff\x00", 3)},
        FormatCase{"empty binary", R"("v"=hex:)", 3, ""},
        FormatCase{"expand", R"("v"=hex(2):25,00,41,00,25,00,00,00)", 2, U16("%A%")},
        FormatCase{"multi", R"("v"=hex(7):61,00,00,00,62,00,00,00,00,00)", 7,
                   U16("a") + U16("b") + std::string(2, '\0')},
        FormatCase{"qword", R"("v"=hex(b):01,00,00,00,00,00,00,00)", 11, std::string("\x01\0\0\0\0\0\0\0", 8)},
        FormatCase{"other type", R"("v"=hex(100000):07)", 0x100000, "\x07"},
        FormatCase{"continuation", "\"v\"=hex:01,02,\\\r\n  03,04", 3, "\x01\x02\x03\x04"},
        FormatCase{"spaces round equals", "\"v\" = \"x\"", 1, U16("x")}),
    test::LabelName{});

// Key names match without regard to case, so the second section adds to the key the first one
// created. The default value "@" is read with an empty name. Only keys under HKEY_LOCAL_MACHINE
// reach the tree, so the HKEY_CURRENT_USER value reads back empty.
TEST(RegFile, DefaultValuesCommentsAndCaseInsensitiveKeys) {
  const RegistryTree tree = Parse(
      "; a comment\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Vendor]\r\n"
      "@=\"default\"\r\n"
      "\r\n"
      "[hkey_local_machine\\SOFTWARE\\vendor]\r\n"
      "\"Second\"=\"merged into the same key\"\r\n"
      "[HKEY_CURRENT_USER\\Software\\Vendor]\r\n"
      "\"Ignored\"=\"another root\"\r\n");
  EXPECT_EQ(Read(tree, "SOFTWARE\\VENDOR", ""), "default");
  EXPECT_EQ(Read(tree, "Software\\Vendor", "second"), "merged into the same key");
  EXPECT_EQ(Read(tree, "Software\\Vendor", "Ignored"), "");
}

// A later "=-" line removes a value set earlier, and a [-key] section removes that key along with
// its subkeys. The values listed under the deleted key do not bring it back.
TEST(RegFile, DeletionsOfKeysAndValues) {
  const RegistryTree tree = Parse(
      "[HKEY_LOCAL_MACHINE\\A\\Gone\\Deep]\r\n\"x\"=\"1\"\r\n"
      "[HKEY_LOCAL_MACHINE\\A]\r\n\"keep\"=\"1\"\r\n\"drop\"=\"1\"\r\n\"drop\"=-\r\n"
      "[-HKEY_LOCAL_MACHINE\\A\\Gone]\r\n\"after\"=\"ignored\"\r\n");
  EXPECT_EQ(Read(tree, "A", "keep"), "1");
  EXPECT_EQ(Value(tree, "A", "drop"), nullptr);
  EXPECT_EQ(tree.Root().FindChild("A")->FindChild("Gone"), nullptr);
}

// Children come back sorted by name, not in the order the sections appear in the file.
TEST(RegFile, KeysInAnyOrderEnumerateSorted) {
  const RegistryTree tree = Parse("[HKEY_LOCAL_MACHINE\\R\\b]\r\n[HKEY_LOCAL_MACHINE\\R\\A]\r\n[HKEY_LOCAL_MACHINE\\R\\c]\r\n");
  const auto& children = tree.Root().FindChild("R")->Children();
  ASSERT_EQ(children.size(), 3u);
  EXPECT_EQ(children[0]->Name(), "A");
  EXPECT_EQ(children[1]->Name(), "b");
  EXPECT_EQ(children[2]->Name(), "c");
}

// Under REGEDIT4, strings and multi-string bytes are single-byte ANSI in the code page rather than
// UTF-16, and reading converts them to UTF-8. A multi-string reads back as its first string only.
TEST(RegFile, Regedit4StringsAreAnsi) {
  const RegistryTree tree = Parse(
      "[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=\"caf\xE9\"\r\n\"m\"=hex(7):6f,6e,65,00,74,77,6f,00,00\r\n", "REGEDIT4");
  EXPECT_EQ(Read(tree, "K", "v"), "caf\xC3\xA9");
  EXPECT_EQ(Read(tree, "K", "m"), "one");
}

TEST(RegFile, HeaderAloneIsAnEmptyExport) {
  // Blank lines before the header are accepted, and a header with nothing after it gives a tree
  // with no keys.
  for (const char* text : {"REGEDIT4", "\n\nREGEDIT4", "Windows Registry Editor Version 5.00", "REGEDIT4\r\n"}) {
    const RegistryTree tree = ParseRegFile(text, kCodePage);
    EXPECT_TRUE(tree.Root().Children().empty()) << text;
  }
}

// A leading FF FE mark makes the whole file UTF-16LE, and the value still reads back as the same
// UTF-8 text.
TEST(RegFile, Utf16ExportWithBom) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=\"\xE2\x82\xAC 5\"\r\n";
  const std::string bytes = "\xFF\xFE" + Utf8ToUtf16Le(text);
  const RegistryTree tree = ParseRegFile(bytes, kCodePage);
  EXPECT_EQ(Read(tree, "K", "v"), "\xE2\x82\xAC 5");
}

TEST(RegFile, ExportWrittenByWindows) {
  // Binary mode hands the file's own byte-order mark and line endings to the parser unchanged.
  std::ifstream in(std::string(VANTREL_FIXTURES) + "/windows_export.reg", std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  const RegistryTree tree = ParseRegFile(content.str(), kCodePage);
  const std::string key = "SYSTEM\\CurrentControlSet\\Enum\\PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02\\3&267a616a&0&18";
  EXPECT_EQ(Read(tree, key, "HardwareID"), "PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02");
  EXPECT_EQ(Read(tree, key, "ConfigFlags"), "");
  // Through RegistryReader, a dword of 0 reads as an empty string rather than "0".
  EXPECT_EQ(Read(tree, key, "Capabilities"), "") << "a dword of 0";
  EXPECT_EQ(Read(tree, key, "Address"), "30000");
  EXPECT_EQ(Read(tree, key, "Mfg"), "@net1ix64.inf,%intel%;Intel");
  EXPECT_EQ(Read(tree, key, "DeviceDesc"), "@net1ix64.inf,%e100e.devicedesc%;Intel(R) PRO/1000 MT Desktop Adapter");
}

// message_part only has to appear somewhere in the exception text.
struct ErrorCase {
  const char* label;
  std::string text;
  std::string message_part;
};

class RegFileErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(RegFileErrorTest, NamesTheLineAndTheReason) {
  // Any exception other than RegFileError escapes the catch, and gtest reports the test as failed.
  try {
    ParseRegFile(GetParam().text, kCodePage);
    FAIL() << "parsed without error";
  } catch (const RegFileError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message_part), std::string::npos) << error.what();
  }
}

const std::string kHead = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\K]\n";

// The two unterminated cases check only the line number, not the wording. Nine hex digits is too
// long for a dword.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegFileErrorTest,
    testing::Values(ErrorCase{"no header", "[HKEY_LOCAL_MACHINE\\K]\n", "not a registry export"},
                    ErrorCase{"empty file", "", "not a registry export"},
                    ErrorCase{"binary junk", std::string("\x00\x01\x02garbage", 10), "not a registry export"},
                    ErrorCase{"bad dword", kHead + "\"v\"=dword:xyz\n", "line 4: bad dword"},
                    ErrorCase{"long dword", kHead + "\"v\"=dword:123456789\n", "line 4: bad dword"},
                    ErrorCase{"bad hex", kHead + "\"v\"=hex:01,zz\n", "line 4: bad hex byte"},
                    ErrorCase{"unterminated", kHead + "\"v=\"x\n", "line 4"},
                    ErrorCase{"unterminated key", kHead + "[HKEY_LOCAL_MACHINE\\K\n", "line 4"},
                    ErrorCase{"value before key", "REGEDIT4\n\"v\"=\"x\"\n", "line 2: value before the first key"},
                    ErrorCase{"unknown data", kHead + "\"v\"=foo\n", "line 4: unknown value data"}),
    test::LabelName{});

// The message must carry the path so the user can tell which file could not be read.
TEST(LoadRegFile, NamesTheFileThatCannotBeRead) {
  try {
    LoadRegFile("/nonexistent/machine.reg", kCodePage);
    FAIL();
  } catch (const RegFileError& error) {
    EXPECT_NE(std::string(error.what()).find("/nonexistent/machine.reg"), std::string::npos);
  }
}

}  // namespace
}  // namespace vantrel
