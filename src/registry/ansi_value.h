#pragma once
// What the A-form registry calls do with names and value data, shared by every
// source that holds the registry in its own (Unicode) form.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "text/code_page.h"
#include "registry/registry_provider.h"

namespace vantrel {

// Copies value data out under the query contract: fails with kRegMoreData,
// when it does not fit (the buffer's content is then undefined).
RegStatus CopyValueOut(std::string_view bytes, std::uint32_t value_type, std::uint32_t& type,
                       std::span<std::byte> data, std::uint32_t& size);

// The same for raw data as the registry stores it: string types are converted
// from UTF-16LE to the ANSI code page on the way out.
RegStatus CopyRawValueOut(std::span<const std::byte> raw, std::uint32_t value_type,
                          const CodePage& code_page, std::uint32_t& type,
                          std::span<std::byte> data, std::uint32_t& size);

// Copies a subkey name (ANSI) out under the enumeration contract.
RegStatus CopyNameOut(std::string_view ansi_name, std::span<char> name, std::uint32_t& size);

inline std::span<const std::byte> AsBytes(std::string_view text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

}  // namespace vantrel
