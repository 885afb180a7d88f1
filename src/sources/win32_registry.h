#pragma once
// The real Windows registry through the ANSI registry calls; the default
// source on Windows. The calls convert texts with the system's ANSI code page
// themselves, as the seam expects.

#include "registry/registry_provider.h"

namespace vantrel {

class Win32RegistryProvider final : public RegistryProvider {
 public:
  RegStatus OpenKey(RegKey parent, std::string_view path, std::uint32_t access, RegKey& opened) override;
  RegStatus EnumKey(RegKey key, std::uint32_t index, std::span<char> name, std::uint32_t& size) override;
  RegStatus QueryValue(RegKey key, std::string_view name, std::uint32_t& type, std::span<std::byte> data,
                       std::uint32_t& size) override;
  RegStatus CloseKey(RegKey key) override;
};

}  // namespace vantrel
