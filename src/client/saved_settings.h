#pragma once
// The three values kept per user between runs: the install GUID and the
// member's user name and password (the password only in protected form).
// Where they are kept and how the password is protected are the platform's:
// a store and a protection behind small seams.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The per-user store of application "Vantrel", section "Startup". Texts are UTF-8.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The value of `key`; the empty text when it was never written.
  virtual std::string Read(std::string_view key) = 0;
  // False when the store cannot be written.
  virtual bool Write(std::string_view key, std::string_view value) = 0;
  // Where the store lives, for messages.
  [[nodiscard]] virtual std::string Location() const = 0;
};

// The platform's per-user protection of the saved password.
class PasswordProtection {
 public:
  virtual ~PasswordProtection() = default;
  // Marks a "PWD" value in this protected form.
  [[nodiscard]] virtual std::string_view Prefix() const = 0;
  // The protected bytes; nullopt when the platform cannot protect now.
  virtual std::optional<std::string> Protect(std::string_view password) = 0;
  // nullopt when the bytes were not protected for this user.
  virtual std::optional<std::string> Unprotect(std::string_view sealed) = 0;
};

class SavedSettings {
 public:
  SavedSettings(std::unique_ptr<SettingsStore> store, std::unique_ptr<PasswordProtection> protection)
      : store_(std::move(store)), protection_(std::move(protection)) {}

  void SaveInstallGuid(std::string_view guid);
  std::string LoadInstallGuid();
  std::string LoadSavedUserName();
  std::string LoadSavedPassword();
  void SaveUserName(std::string_view user_name);
  void SavePassword(std::string_view password);
  void ClearSavedCredentials();

 private:
  void Write(std::string_view key, std::string_view value);

  std::unique_ptr<SettingsStore> store_;
  std::unique_ptr<PasswordProtection> protection_;
};

}  // namespace vantrel
