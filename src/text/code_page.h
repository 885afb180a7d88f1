#pragma once
// A single-byte ANSI code page (Windows-1252 by default), the form in which
// texts cross the registry seam. Built once from iconv into lookup tables, so a
// conversion is a table walk and never fails: characters the code page cannot
// hold become '?', as the Windows A-form calls give them.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantrel {

[[nodiscard]] bool IsAscii(std::string_view text);

// A text in the ANSI code page, converted only when it is not plain ASCII
// (which reads the same in UTF-8 and every ANSI code page).
class CodePage;
class AnsiText {
 public:
  AnsiText(const CodePage& code_page, std::string_view utf8);
  [[nodiscard]] std::string_view View() const { return view_; }

 private:
  std::string converted_;
  std::string_view view_;
};

class CodePage {
 public:
  // On Windows the registry calls use the system's ANSI code page, so that is
  // the default there; elsewhere Windows-1252.
#ifdef _WIN32
  static constexpr std::string_view kDefaultName = "ACP";
#else
  static constexpr std::string_view kDefaultName = "WINDOWS-1252";
#endif

  // Throws std::invalid_argument naming the code page when iconv does not know
  // it or it is not a single-byte code page.
  explicit CodePage(std::string_view name = kDefaultName);

  [[nodiscard]] const std::string& Name() const { return name_; }

  [[nodiscard]] std::string FromAnsi(std::string_view ansi) const;
  [[nodiscard]] std::string ToAnsi(std::string_view utf8) const;
  [[nodiscard]] std::string Utf16LeToAnsi(std::span<const std::byte> utf16) const;
  // The same conversion straight into `out`, as far as it reaches; returns the
  // whole ANSI length, which may exceed `out`.
  std::size_t Utf16LeToAnsi(std::span<const std::byte> utf16, std::span<std::byte> out) const;
  [[nodiscard]] static std::size_t AnsiLength(std::span<const std::byte> utf16);

 private:
  [[nodiscard]] char AnsiByteFor(char32_t cp) const;

  std::string name_;
  std::array<char32_t, 256> to_unicode_{};
  std::unordered_map<char32_t, char> from_unicode_;
};

}  // namespace vantrel
