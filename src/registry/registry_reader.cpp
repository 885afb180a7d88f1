/*
 * Turns registry values into the text, lists and numbers the inventory reads, through a
 * RegistryProvider below one root key. Each public read opens its key by full path through Open,
 * which hands an ANSI form of the path to ScopedKey, then queries one value before the key goes
 * out of scope. ReadRegistryValue reads into one fixed buffer. ReadRegistryList and
 * ReadRegistryDword go through QueryRaw, which can grow its buffer. Names are converted to ANSI
 * with the code page, and returned strings are converted back from ANSI with it.
 */
#include "registry/registry_reader.h"

#include <algorithm>
#include <array>
#include <span>

#include "registry/text_helpers.h"

namespace vantrel {

// Trailing zero bytes are the high bytes, so they are cut first; the top byte left is then
// non-zero, and at most one leading '0' digit can appear, which the erase removes. Example: bytes
// 05 01 00 00 keep two bytes, read backwards as "0105", then become "105"; four zero bytes give
// the empty text.
std::string DwordBytesToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::size_t last = bytes.size();
  while (last > 0 && bytes[last - 1] == '\0') --last;
  std::string hex;
  hex.reserve(last * 2);
  for (std::size_t i = last; i > 0; --i) {
    const auto byte = static_cast<unsigned char>(bytes[i - 1]);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  if (!hex.empty() && hex.front() == '0') hex.erase(0, 1);
  return hex;
}

ScopedKey RegistryReader::Open(std::string_view key_path, std::uint32_t access) const {
  return ScopedKey(*provider_, root_, AnsiText(*code_page_, key_path).View(), access);
}

std::string RegistryReader::ReadRegistryValue(std::string_view key_path,
                                              std::string_view value_name) const {
  const ScopedKey key = Open(key_path);
  if (!key.IsOpen()) return {};
  // Only the bytes the read reports are looked at, so the buffer needs no
  // zero-filling: the rules below read as if the rest were zero.
  std::array<std::byte, kValueBufferSize> buffer;
  std::uint32_t size = kValueBufferSize;
  std::uint32_t type = kRegNone;
  if (provider_->QueryValue(key.Get(), AnsiText(*code_page_, value_name).View(), type, buffer, size) !=
      kRegSuccess) {
    return {};
  }
  // Past the returned size the buffer is still zero, so the rules that read
  // the whole buffer give the same text from the data alone.
  const std::string_view data(reinterpret_cast<const char*>(buffer.data()),
                              std::min<std::size_t>(size, buffer.size()));
  switch (type) {
    case kRegSz:
    case kRegMultiSz:
      // A string that fills the buffer without a NUL reads whole.
      return code_page_->FromAnsi(TrimAtNul(data));
    case kRegDword:
      return DwordBytesToHex(data);
    default:
      return {};
  }
}

// Starts with kValueBufferSize bytes. While the provider answers kRegMoreData, the buffer grows to
// the larger of the reported size and twice the current size, never past `limit`, for at most four
// reads. Example with a 64 KiB limit: a reported 3000 grows 1024 to 3000, and a reported 1500
// grows it to 2048. A buffer already at `limit` gives up, so a limit of 1024 or less allows only
// the first read.
std::optional<std::pair<std::uint32_t, std::string>> RegistryReader::QueryRaw(
    std::string_view key_path, std::string_view value_name, std::uint32_t limit) const {
  const ScopedKey key = Open(key_path);
  if (!key.IsOpen()) return std::nullopt;
  const AnsiText name(*code_page_, value_name);
  std::string data(kValueBufferSize, '\0');
  // A value may grow between two reads; a few tries settle it.
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::uint32_t size = static_cast<std::uint32_t>(data.size());
    std::uint32_t type = kRegNone;
    const RegStatus status = provider_->QueryValue(
        key.Get(), name.View(), type, std::as_writable_bytes(std::span(data)), size);
    if (status == kRegSuccess) {
      data.resize(std::min<std::size_t>(size, data.size()));
      return std::make_pair(type, std::move(data));
    }
    if (status != kRegMoreData || data.size() >= limit) return std::nullopt;
    data.resize(std::min<std::size_t>(limit, std::max<std::size_t>(size, data.size() * 2)));
  }
  return std::nullopt;
}

std::vector<std::string> RegistryReader::ReadRegistryList(std::string_view key_path,
                                                          std::string_view value_name) const {
  const auto raw = QueryRaw(key_path, value_name, kListBufferLimit);
  if (!raw || (raw->first != kRegMultiSz && raw->first != kRegSz)) return {};
  std::vector<std::string> list;
  std::string_view rest = raw->second;
  while (!rest.empty()) {
    // find gives npos for a last string without its NUL, and min turns that into the rest's
    // length. Example: "a\0\0b\0\0" yields "a", skips the empty string between, then "b".
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    if (end > 0) list.push_back(code_page_->FromAnsi(rest.substr(0, end)));
    if (raw->first == kRegSz) break;
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return list;
}

std::optional<std::uint32_t> RegistryReader::ReadRegistryDword(std::string_view key_path,
                                                               std::string_view value_name) const {
  const auto raw = QueryRaw(key_path, value_name, kValueBufferSize);
  if (!raw || raw->first != kRegDword || raw->second.size() != 4) return std::nullopt;
  std::uint32_t value = 0;
  // Assembles little-endian bytes from the last one down: 78 56 34 12 gives 0x12345678.
  for (std::size_t i = 4; i > 0; --i) value = (value << 8) | static_cast<unsigned char>(raw->second[i - 1]);
  return value;
}

std::optional<std::string> RegistryReader::EnumSubkeyName(const ScopedKey& key,
                                                          std::uint32_t index) const {
  // Zero-filled, so whatever follows the copied name reads as NULs and TrimAtNul stops right after
  // it; a name filling all 255 bytes is taken whole.
  std::array<char, kNameBufferSize> name{};
  std::uint32_t size = kNameBufferSize;
  if (provider_->EnumKey(key.Get(), index, name, size) != kRegSuccess) return std::nullopt;
  return code_page_->FromAnsi(TrimAtNul(std::string_view(name.data(), name.size())));
}

RegistryReader SelectRegistryRoot(RegistryProvider& provider, const CodePage& code_page) {
  return RegistryReader(provider, code_page, kHkeyLocalMachine);
}

}  // namespace vantrel
