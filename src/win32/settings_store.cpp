/*
 * Keeps the user's settings as REG_SZ values under HKEY_CURRENT_USER and reads the machine's
 * service addresses from HKEY_LOCAL_MACHINE with the same reader. It builds SavedSettings from the
 * registry store and DPAPI protection. Each call opens its own key, which Key closes when it goes
 * out of scope.
 */
#include "win32/settings_store.h"

#include <windows.h>

#include <vector>

#include "win32/dpapi.h"
#include "win32/text_conversion.h"

namespace vantrel::win32 {
namespace {

// Owns an open registry key.
class Key {
 public:
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  HKEY* Out() { return &key_; }
  [[nodiscard]] HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A string value; empty when the key or value is missing or not REG_SZ.
std::string ReadString(HKEY root, const std::wstring& key_path, std::string_view name) {
  Key key;
  // A missing key reads as an empty string, just like a missing value.
  if (RegOpenKeyExW(root, key_path.c_str(), 0, KEY_QUERY_VALUE, key.Out()) != ERROR_SUCCESS) return {};
  const std::wstring value_name = Wide(name);
  DWORD type = 0;
  DWORD size = 0;
  // The first query has no buffer and returns the data's size in bytes.
  if (RegQueryValueExW(key.Get(), value_name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  // The extra zero character terminates the buffer even when the stored data has no terminator.
  std::vector<wchar_t> data(size / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key.Get(), value_name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  // The cut is at the first null, whether or not the data holds one. For example, "abc" stored
  // with its terminator is 8 bytes, so the view is 4 characters, wcslen gives 3 and the result is
  // "abc".
  return Utf8(std::wstring_view(data.data(), size / sizeof(wchar_t)).substr(0, std::wcslen(data.data())));
}

}  // namespace

std::string RegistrySettingsStore::Read(std::string_view name) { return ReadString(HKEY_CURRENT_USER, key_path_, name); }

MachineAddresses ReadMachineAddresses() {
  const std::wstring key = L"Software\\Vantrel";
  return {ReadString(HKEY_LOCAL_MACHINE, key, "SiteUrl"), ReadString(HKEY_LOCAL_MACHINE, key, "SecureSiteUrl")};
}

bool RegistrySettingsStore::Write(std::string_view name, std::string_view value) {
  Key key;
  // RegCreateKeyExW also creates the key when it is missing, so the first write works on a fresh
  // profile.
  if (RegCreateKeyExW(HKEY_CURRENT_USER, key_path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.Out(),
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const std::wstring data = Wide(value);
  // The size is in bytes and includes the terminator: "abc" is (3+1)*2 = 8.
  return RegSetValueExW(key.Get(), Wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::string RegistrySettingsStore::Location() const { return "HKEY_CURRENT_USER\\" + Utf8(key_path_); }

std::optional<std::string> DpapiProtection::Protect(std::string_view password) { return ProtectForUser(password); }
std::optional<std::string> DpapiProtection::Unprotect(std::string_view sealed) { return UnprotectForUser(sealed); }

SavedSettings UserSavedSettings() {
  return SavedSettings(std::make_unique<RegistrySettingsStore>(), std::make_unique<DpapiProtection>());
}

}  // namespace vantrel::win32
