#pragma once
// The saved settings in the per-user registry, string values "GUID", "UN"
// and "PWD" under HKEY_CURRENT_USER, key Software\Vantrel\Startup; and the
// password protected by DPAPI, bound to the user's logon.

#include <string>

#include "client/saved_settings.h"
#include "client/service_addresses.h"

namespace vantrel::win32 {

class RegistrySettingsStore final : public SettingsStore {
 public:
  // `key_path` below HKEY_CURRENT_USER; tests give their own.
  explicit RegistrySettingsStore(std::wstring key_path = L"Software\\Vantrel\\Startup")
      : key_path_(std::move(key_path)) {}

  std::string Read(std::string_view key) override;
  bool Write(std::string_view key, std::string_view value) override;
  [[nodiscard]] std::string Location() const override;

 private:
  std::wstring key_path_;
};

class DpapiProtection final : public PasswordProtection {
 public:
  static constexpr std::string_view kPrefix = "vantrel-dpapi:";
  [[nodiscard]] std::string_view Prefix() const override { return kPrefix; }
  std::optional<std::string> Protect(std::string_view password) override;
  std::optional<std::string> Unprotect(std::string_view sealed) override;
};

// The user's own settings.
SavedSettings UserSavedSettings();

// The service addresses an administrator set for the machine: "SiteUrl" and
// "SecureSiteUrl" under HKEY_LOCAL_MACHINE\Software\Vantrel, written by the
// installer from /SITE= and /SECURESITE=.
MachineAddresses ReadMachineAddresses();

}  // namespace vantrel::win32
