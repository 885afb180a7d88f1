/*
 * Parses registry export text into a RegistryTree and loads such exports from disk. ParseRegFile
 * checks the size limit, decodes a byte order mark, finds the header and, for REGEDIT4, converts
 * the remaining text from the ANSI code page. It then joins backslash-continued lines and feeds
 * each logical line to Parser. Parser keeps the current key between lines, so calls must follow
 * file order: key lines set or clear the target, and value lines write to it. Every syntax error
 * becomes a RegFileError that carries the number of the line where the logical line starts.
 */
#include "sources/reg_file.h"

#include "sources/limits.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "registry/registry_provider.h"
#include "text/unicode.h"

namespace vantrel {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";

// Without a byte order mark, the bytes are kept as they are, which means UTF-8 for version 5 files
// and raw ANSI for REGEDIT4 files.
std::string DecodeToUtf8(std::string_view bytes) {
  return DecodeByByteOrderMark(bytes).value_or(std::string(bytes));
}

class Parser {
 public:
  Parser(const CodePage& code_page, bool ansi_strings)
      : code_page_(code_page), ansi_strings_(ansi_strings) {}

  // `number` is stored only so that Fail can name the line. Blank lines and lines starting with
  // ';' are skipped.
  void Line(std::string_view line, std::size_t number) {
    number_ = number;
    if (line.empty() || line.front() == ';') return;
    if (line.front() == '[') return KeyLine(line);
    ValueLine(line);
  }

  RegistryTree Take() { return std::move(tree_); }

 private:
  [[noreturn]] void Fail(std::string_view reason) const {
    throw RegFileError("line " + std::to_string(number_) + ": " + std::string(reason));
  }

  // For example, "[HKEY_LOCAL_MACHINE\SOFTWARE\A]" gives root "HKEY_LOCAL_MACHINE" and rest
  // "SOFTWARE\A", and a leading '-' deletes that key instead of creating it.
  void KeyLine(std::string_view line) {
    if (line.back() != ']') Fail("key line does not end with ']'");
    std::string_view path = line.substr(1, line.size() - 2);
    const bool remove = path.starts_with('-');
    if (remove) path.remove_prefix(1);
    const auto root_end = path.find('\\');
    const std::string_view root = path.substr(0, root_end);
    const std::string_view rest =
        root_end == std::string_view::npos ? std::string_view{} : path.substr(root_end + 1);
    // The target is cleared before the root check, so values under another root, or under a
    // deleted key, are dropped rather than written to the previous key.
    key_ = nullptr;
    seen_key_ = true;
    if (!EqualsIgnoreCase(root, "HKEY_LOCAL_MACHINE") && !EqualsIgnoreCase(root, "HKLM")) return;
    if (SplitKeyPath(rest).size() > kMaxRegKeyDepth) Fail("key path nested too deeply");
    if (remove) {
      tree_.DeleteKey(rest);
    } else {
      key_ = &tree_.CreateKey(rest);
    }
  }

  // A quoted text with \\ and \" escapes; `pos` moves past the closing quote.
  std::string QuotedText(std::string_view line, std::size_t& pos) const {
    std::string text;
    for (++pos; pos < line.size(); ++pos) {
      const char c = line[pos];
      if (c == '"') {
        ++pos;
        return text;
      }
      if (c == '\\' && pos + 1 < line.size() && (line[pos + 1] == '\\' || line[pos + 1] == '"')) {
        ++pos;
      }
      text.push_back(line[pos]);
    }
    // Reached when the line ends before a closing quote. Fail never returns, so no return value is
    // needed here.
    Fail("unterminated quoted text");
  }

  void ValueLine(std::string_view line) {
    std::size_t pos = 0;
    std::string name;
    // '@' names the default value, which is stored under an empty name.
    if (line.front() == '@') {
      pos = 1;
    } else if (line.front() == '"') {
      name = QuotedText(line, pos);
    } else {
      Fail("expected a key in brackets or a value name");
    }
    const std::string_view rest = Trim(line.substr(pos));
    if (!rest.starts_with('=')) Fail("expected '=' after the value name");
    const std::string_view data = Trim(rest.substr(1));
    // This check comes after the syntax checks, so a malformed line is reported as malformed even
    // when it comes before any key.
    if (!seen_key_) Fail("value before the first key");
    if (key_ == nullptr) return;  // a value of a deleted key or of another root
    // "-" as the data removes the value instead of setting it.
    if (data == "-") {
      key_->RemoveValue(name);
      return;
    }
    StoreValue(name, data);
  }

  void StoreValue(const std::string& name, std::string_view data) {
    if (data.starts_with('"')) {
      std::size_t pos = 0;
      const std::string text = QuotedText(data, pos);
      if (!Trim(data.substr(pos)).empty()) Fail("text after the closing quote");
      key_->SetString(name, text);
    } else if (data.starts_with("dword:")) {
      key_->SetDword(name, ParseDword(data.substr(6)));
    } else if (data.starts_with("hex")) {
      StoreHex(name, data.substr(3));
    } else {
      Fail("unknown value data: " + std::string(data.substr(0, 20)));
    }
  }

  // Accepts one to eight hex digits and nothing else. from_chars reports an error on overflow, so
  // a value such as "1ffffffff" fails as well.
  std::uint32_t ParseDword(std::string_view digits) const {
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (digits.empty() || digits.size() > 8 || error != std::errc{} ||
        end != digits.data() + digits.size()) {
      Fail("bad dword value: " + std::string(digits));
    }
    return value;
  }

  // "hex:" stores binary data, while "hex(N):" takes the type from N read as hex: "hex(2):41,00"
  // stores type 2 with the bytes 0x41 and 0x00.
  void StoreHex(const std::string& name, std::string_view form) {
    std::uint32_t type = kRegBinary;
    if (form.starts_with('(')) {
      const auto close = form.find(')');
      if (close == std::string_view::npos) Fail("bad hex type");
      const std::string_view digits = form.substr(1, close - 1);
      const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), type, 16);
      if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
        Fail("bad hex type: " + std::string(digits));
      }
      form.remove_prefix(close + 1);
    }
    if (!form.starts_with(':')) Fail("expected ':' after hex");
    std::string bytes = ParseHexBytes(form.substr(1));
    const bool is_string = IsStringType(type);
    // REGEDIT4 writes string data in the ANSI code page, version 5 in UTF-16LE.
    if (ansi_strings_ && is_string) bytes = Utf8ToUtf16Le(code_page_.FromAnsi(bytes));
    key_->SetValue(name, type, std::move(bytes));
  }

  // An empty list gives empty data, and a trailing comma ends the list quietly. Each item must be
  // one or two hex digits. The size limit is checked after every byte, so oversized data fails as
  // soon as it crosses the limit.
  std::string ParseHexBytes(std::string_view list) const {
    std::string bytes;
    while (true) {
      list = Trim(list);
      if (list.empty()) break;
      const auto comma = list.find(',');
      const std::string_view item = Trim(list.substr(0, comma));
      unsigned byte = 0;
      const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), byte, 16);
      if (item.empty() || item.size() > 2 || error != std::errc{} ||
          end != item.data() + item.size()) {
        Fail("bad hex byte: " + std::string(item));
      }
      bytes.push_back(static_cast<char>(byte));
      if (bytes.size() > kMaxRegValueBytes) Fail("value data too large");
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    return bytes;
  }

  const CodePage& code_page_;
  bool ansi_strings_;
  RegistryTree tree_;
  // Null before the first key, and after a deleted key or a key of another root; ValueLine then
  // discards values.
  RegistryNode* key_ = nullptr;
  bool seen_key_ = false;
  std::size_t number_ = 0;
};

}  // namespace

// The size limit is checked on the raw bytes, before any decoding or copying.
RegistryTree ParseRegFile(std::string_view bytes, const CodePage& code_page) {
  if (bytes.size() > kMaxRegFileBytes) throw RegFileError("file too large for a registry export");
  std::string text = DecodeToUtf8(bytes);
  std::istringstream lines(text);
  std::string physical;
  std::size_t number = 0;

  // Blank lines before the header still advance `number`, so later error messages match the file.
  while (std::getline(lines, physical)) {  // the header is the first non-blank line
    ++number;
    if (!Trim(physical).empty()) break;
  }
  const std::string_view header = Trim(physical);
  if (header != kHeader5 && header != kHeader4) {
    throw RegFileError("not a registry export (no \"" + std::string(kHeader5) + "\" or \"" +
                       std::string(kHeader4) + "\" header)");
  }
  const bool ansi = header == kHeader4;
  Parser parser(code_page, ansi);
  // lines.str replaces the stream's buffer, and clear resets the failure state that an earlier end
  // of file may have set.
  if (ansi) {  // REGEDIT4 files are written in the ANSI code page
    const std::streamoff at = lines.tellg();  // -1 when the header ends the file
    const std::string rest = at < 0 ? std::string() : lines.str().substr(static_cast<std::size_t>(at));
    lines.str(code_page.FromAnsi(rest));
    lines.clear();
  }

  std::string logical;
  std::size_t logical_start = 0;
  while (std::getline(lines, physical)) {
    ++number;
    const std::string_view line = Trim(physical);
    // A continued value is reported by the number of its first physical line.
    if (logical.empty()) logical_start = number;
    // A value's hex data continues on the next line after a trailing backslash.
    if (line.ends_with('\\') && !line.starts_with('[')) {
      logical.append(line.substr(0, line.size() - 1));
      continue;
    }
    logical.append(line);
    parser.Line(logical, logical_start);
    logical.clear();
  }
  // Data continued past the last line is still parsed, rather than lost.
  if (!logical.empty()) parser.Line(logical, logical_start);
  return parser.Take();
}

// The file is read in binary mode, so UTF-16LE bytes reach the byte order mark check unchanged.
RegistryTree LoadRegFile(const std::filesystem::path& file, const CodePage& code_page) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw RegFileError(file.string() + ": " + std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  try {
    return ParseRegFile(content.str(), code_page);
  } catch (const RegFileError& error) {
    // The file name is prefixed to the parser's "line N: ..." message.
    throw RegFileError(file.string() + ": " + error.what());
  }
}

}  // namespace vantrel
