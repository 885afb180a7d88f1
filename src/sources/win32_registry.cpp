/*
 * Implements the registry provider on the Win32 ANSI registry calls. Each method converts the
 * seam's RegKey and view arguments into a handle and terminated strings, makes one call, and
 * returns the Windows status code unchanged. Opened keys travel back to the seam as RegKey numbers
 * and are turned back into handles on the next call. Callers close each key they open through
 * CloseKey.
 */
#include "sources/win32_registry.h"

#include <windows.h>

#include <string>

namespace vantrel {
namespace {

// The seam's numbers for the predefined keys are their 32-bit values; Windows
// spells them as sign-extended handles.
HKEY ToHandle(RegKey key) {
  if (key == kHkeyLocalMachine) return HKEY_LOCAL_MACHINE;
  // Any other key is a handle that OpenKey returned earlier, cast back to its original value.
  return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(key));
}

}  // namespace

RegStatus Win32RegistryProvider::OpenKey(RegKey parent, std::string_view path, std::uint32_t access,
                                         RegKey& opened) {
  HKEY key = nullptr;
  const std::string zpath(path);  // the call wants a terminated text
  const LONG status = RegOpenKeyExA(ToHandle(parent), zpath.c_str(), 0, access, &key);
  // `opened` is written only on success, so on failure it keeps whatever value the caller passed
  // in.
  if (status == ERROR_SUCCESS) opened = static_cast<RegKey>(reinterpret_cast<ULONG_PTR>(key));
  return status;
}

RegStatus Win32RegistryProvider::EnumKey(RegKey key, std::uint32_t index, std::span<char> name,
                                         std::uint32_t& size) {
  // `size` carries the buffer length into the call and the length reported by the call back out.
  DWORD length = size;
  const LONG status = RegEnumKeyExA(ToHandle(key), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
  size = length;
  return status;
}

// `type` and `size` are always written back, including when the call fails, so callers should
// check the status before using them.
RegStatus Win32RegistryProvider::QueryValue(RegKey key, std::string_view name, std::uint32_t& type,
                                            std::span<std::byte> data, std::uint32_t& size) {
  DWORD value_type = 0;
  DWORD length = size;
  const std::string zname(name);
  const LONG status = RegQueryValueExA(ToHandle(key), zname.c_str(), nullptr, &value_type,
                                       reinterpret_cast<BYTE*>(data.data()), &length);
  type = value_type;
  size = length;
  return status;
}

RegStatus Win32RegistryProvider::CloseKey(RegKey key) { return RegCloseKey(ToHandle(key)); }

}  // namespace vantrel
