#include "text/code_page.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "text/unicode.h"

namespace vantrel {
namespace {

#ifdef _WIN32

// "ACP", "WINDOWS-1252", "CP1252" or "1252" as a Windows code page number; 0 when unknown.
UINT CodePageNumber(const std::string& name) {
  if (name == "ACP") return GetACP();
  std::string digits = name;
  for (const char* prefix : {"WINDOWS-", "CP"}) {
    if (digits.rfind(prefix, 0) == 0) digits = digits.substr(std::strlen(prefix));
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<UINT>(std::stoul(digits));
}

class ByteConverter {
 public:
  explicit ByteConverter(const std::string& name) : code_page_(CodePageNumber(name)) {
    CPINFO info{};
    valid_ = code_page_ != 0 && GetCPInfo(code_page_, &info) && info.MaxCharSize == 1;
  }
  [[nodiscard]] bool Valid() const { return valid_; }
  bool ConvertByte(unsigned char byte, char32_t& cp) const {
    const char in = static_cast<char>(byte);
    wchar_t out = 0;
    if (MultiByteToWideChar(code_page_, MB_ERR_INVALID_CHARS, &in, 1, &out, 1) != 1) return false;
    cp = out;
    return true;
  }

 private:
  UINT code_page_;
  bool valid_ = false;
};

#else

class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  ~IconvHandle() {
    if (Valid()) iconv_close(handle_);
  }
  [[nodiscard]] bool Valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts one byte to one UTF-32 code point; false when the byte is unmapped.
  bool ConvertByte(unsigned char byte, char32_t& cp) {
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(byte);
    char* in_ptr = &in;
    std::size_t in_left = 1;
    char32_t out[2] = {};
    char* out_ptr = reinterpret_cast<char*>(out);
    std::size_t out_left = sizeof(out);
    if (iconv(handle_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<std::size_t>(-1)) {
      return false;
    }
    if (out_left != sizeof(out) - sizeof(char32_t)) return false;
    cp = out[0];
    return true;
  }

 private:
  iconv_t handle_;
};

// Converts single bytes of a code page known to iconv.
class ByteConverter {
 public:
  explicit ByteConverter(const std::string& name) : iconv_("UTF-32LE", name.c_str()) {}
  [[nodiscard]] bool Valid() const { return iconv_.Valid(); }
  bool ConvertByte(unsigned char byte, char32_t& cp) { return iconv_.ConvertByte(byte, cp); }

 private:
  IconvHandle iconv_;
};

#endif

}  // namespace

CodePage::CodePage(std::string_view name) : name_(AsciiUpper(name)) {
  ByteConverter to_utf32(name_);
  if (!to_utf32.Valid()) {
    throw std::invalid_argument("unknown code page: " + std::string(name));
  }
  int unmapped = 0;
  for (unsigned byte = 0; byte < 256; ++byte) {
    char32_t cp = 0;
    // Bytes the code page leaves undefined map to the C1 control of the same
    // number, as Windows does, so that every byte survives a round trip.
    if (!to_utf32.ConvertByte(static_cast<unsigned char>(byte), cp)) {
      cp = byte;
      ++unmapped;
    }
    to_unicode_[byte] = cp;
    from_unicode_.emplace(cp, static_cast<char>(byte));
  }
  // Multi-byte code pages leave most high bytes without a meaning of their own.
  if (unmapped > 64 || to_unicode_['A'] != U'A' || to_unicode_[0] != 0) {
    throw std::invalid_argument("not a single-byte ANSI code page: " + std::string(name));
  }
}

char CodePage::AnsiByteFor(char32_t cp) const {
  if (cp < 0x80) return static_cast<char>(cp);
  const auto found = from_unicode_.find(cp);
  return found == from_unicode_.end() ? '?' : found->second;
}

bool IsAscii(std::string_view text) {
  // Eight bytes at a time: this runs for every path and name the inventory reads.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, sizeof(word));
    if ((word & kHighBits) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

AnsiText::AnsiText(const CodePage& code_page, std::string_view utf8) {
  if (IsAscii(utf8)) {
    view_ = utf8;
  } else {
    converted_ = code_page.ToAnsi(utf8);
    view_ = converted_;
  }
}

std::string CodePage::FromAnsi(std::string_view ansi) const {
  if (IsAscii(ansi)) return std::string(ansi);  // the common case: ASCII is the same in both
  std::string out;
  out.reserve(ansi.size());
  for (const char c : ansi) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      AppendUtf8(out, to_unicode_[byte]);
    }
  }
  return out;
}

std::string CodePage::ToAnsi(std::string_view utf8) const {
  if (IsAscii(utf8)) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  ForEachCodePoint(utf8, [&](char32_t cp) { out.push_back(AnsiByteFor(cp)); });
  return out;
}

namespace {

// Calls `emit(code point or 0xFFFF for "?")` once per character: a surrogate
// pair is one character outside the ANSI range.
template <typename Emit>
void ForEachUtf16Char(std::span<const std::byte> utf16, Emit&& emit) {
  ForEachUtf16CodePoint(utf16, [&emit](char32_t cp) { emit(cp > 0xFFFF ? char32_t{0xFFFF} : cp); });
}

}  // namespace

std::size_t CodePage::AnsiLength(std::span<const std::byte> utf16) {
  std::size_t length = 0;
  ForEachUtf16Char(utf16, [&length](char32_t) { ++length; });
  return length;
}

std::size_t CodePage::Utf16LeToAnsi(std::span<const std::byte> utf16, std::span<std::byte> out) const {
  // ASCII, the bulk of registry text, copies straight across.
  std::size_t at = 0;
  const std::size_t units = utf16.size() / 2;
  while (at < units && at < out.size() && utf16[2 * at + 1] == std::byte{0} &&
         std::to_integer<unsigned>(utf16[2 * at]) < 0x80) {
    out[at] = utf16[2 * at];
    ++at;
  }
  if (at == units) return at;
  const auto rest = utf16.subspan(2 * at);
  ForEachUtf16Char(rest, [&](char32_t u) {
    if (at < out.size()) out[at] = static_cast<std::byte>(u < 0x80 ? static_cast<char>(u) : AnsiByteFor(u));
    ++at;
  });
  return at;
}

std::string CodePage::Utf16LeToAnsi(std::span<const std::byte> utf16) const {
  std::string out(AnsiLength(utf16), '\0');
  Utf16LeToAnsi(utf16, std::as_writable_bytes(std::span(out.data(), out.size())));
  return out;
}

}  // namespace vantrel
