#pragma once
// Reads the registry as the inventory needs it: values as text by fixed rules,
// subkey names one index at a time. Every call opens its key and closes it
// again; nothing is cached between calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/code_page.h"
#include "registry/registry_provider.h"

namespace vantrel {

// Limits of the inventory's fixed buffers, in ANSI bytes.
inline constexpr std::uint32_t kValueBufferSize = 1024;
inline constexpr std::uint32_t kNameBufferSize = 255;
// Windows' own ID lists take a few hundred bytes; a value far beyond is no list.
inline constexpr std::uint32_t kListBufferLimit = 64 * 1024;

class RegistryReader {
 public:
  RegistryReader(RegistryProvider& provider, const CodePage& code_page,
                 RegKey root = kHkeyLocalMachine)
      : provider_(&provider), code_page_(&code_page), root_(root) {}

  // A value as text: REG_SZ and REG_MULTI_SZ up to the first NUL (so only the
  // first string of a multi-string), REG_DWORD as upper-case hex digits without
  // leading zeros (0 gives the empty text), anything else or any failure the
  // empty text. The empty value name reads the key's default value.
  [[nodiscard]] std::string ReadRegistryValue(std::string_view key_path,
                                              std::string_view value_name) const;

  // A REG_MULTI_SZ value's strings in order (a REG_SZ value is a list of one),
  // empty strings dropped; empty for any other type, a failure, or data past
  // kListBufferLimit.
  [[nodiscard]] std::vector<std::string> ReadRegistryList(std::string_view key_path,
                                                          std::string_view value_name) const;

  // A REG_DWORD value; nullopt when it is missing or of another type.
  [[nodiscard]] std::optional<std::uint32_t> ReadRegistryDword(std::string_view key_path,
                                                               std::string_view value_name) const;

  [[nodiscard]] ScopedKey Open(std::string_view key_path, std::uint32_t access = kKeyRead) const;

  // The name of subkey `index` of an open key, cut at its first NUL; nullopt
  // when the enumeration fails (past the end, a name that does not fit the
  // 255-character buffer, or an unusable handle).
  [[nodiscard]] std::optional<std::string> EnumSubkeyName(const ScopedKey& key,
                                                          std::uint32_t index) const;

 private:
  // The value's type and raw ANSI bytes, the buffer grown to fit up to `limit`.
  [[nodiscard]] std::optional<std::pair<std::uint32_t, std::string>> QueryRaw(
      std::string_view key_path, std::string_view value_name, std::uint32_t limit) const;

  RegistryProvider* provider_;
  const CodePage* code_page_;
  RegKey root_;
};

// Upper-case hex digits of little-endian bytes, most significant first, with
// one leading zero removed.
std::string DwordBytesToHex(std::string_view bytes);

// The reader of every inventory run: always at HKEY_LOCAL_MACHINE, whatever
// the computer's name.
RegistryReader SelectRegistryRoot(RegistryProvider& provider, const CodePage& code_page);

}  // namespace vantrel
