/*
 * Checks that CodePage converts between UTF-8 and single-byte ANSI text. It covers the default
 * instance and a code page chosen by name, and checks that unknown or multi-byte names are
 * rejected. Characters with no ANSI byte must become '?', and every non-zero byte must convert to
 * UTF-8 and back unchanged.
 */
#include "text/code_page.h"

#include <gtest/gtest.h>

#include <span>
#include <stdexcept>

#include "text/unicode.h"

namespace vantrel {
namespace {

TEST(CodePage, Windows1252RoundTrips) {
  const CodePage cp;
  EXPECT_EQ(cp.ToAnsi("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xE9 \x80");
  EXPECT_EQ(cp.FromAnsi("caf\xE9 \x80"), "caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(CodePage, UnrepresentableCharactersBecomeQuestionMarks) {
  const CodePage cp;
  EXPECT_EQ(cp.ToAnsi("\xE4\xB8\xAD-\xF0\x9F\x98\x80"), "?-?");  // CJK and an emoji
  const std::string utf16 = Utf8ToUtf16Le("a\xF0\x9F\x98\x80" "b");
  // The two UTF-16 units of a surrogate pair must give one question mark, not two.
  EXPECT_EQ(cp.Utf16LeToAnsi(std::as_bytes(std::span(utf16.data(), utf16.size()))), "a?b") << "a surrogate pair is one character";
}

TEST(CodePage, OtherCodePageIsSelectable) {
  const CodePage cyrillic("windows-1251");
  EXPECT_EQ(cyrillic.ToAnsi("\xD0\x96"), "\xC6");  // Zhe
  EXPECT_EQ(cyrillic.FromAnsi("\xC6"), "\xD0\x96");
}

TEST(CodePage, RejectsUnknownAndMultiByteCodePages) {
  EXPECT_THROW(CodePage("NO-SUCH-CODEPAGE"), std::invalid_argument);
  EXPECT_THROW(CodePage("UTF-8"), std::invalid_argument);
}

TEST(CodePage, UndefinedBytesSurviveARoundTrip) {
  const CodePage cp;
  // Starts at 1, so the zero byte is not part of the round-trip check.
  for (int byte = 1; byte < 256; ++byte) {
    const std::string ansi(1, static_cast<char>(byte));
    EXPECT_EQ(cp.ToAnsi(cp.FromAnsi(ansi)), ansi) << "byte " << byte;
  }
}

}  // namespace
}  // namespace vantrel
