/*
 * Keeps the GUID, user name and password under the keys GUID, UN and PWD of the injected store.
 * The password goes in as the protection's prefix followed by the Base64 of its protected bytes,
 * and only that prefixed form is unprotected on reading. Write failures are reported on stderr,
 * never thrown.
 */
#include "client/saved_settings.h"

#include <cstdio>

#include "client/base64.h"

namespace vantrel {

void SavedSettings::Write(std::string_view key, std::string_view value) {
  // A store that cannot be written loses nothing it held; say what failed.
  if (!store_->Write(key, value)) {
    std::fprintf(stderr, "vantrel: cannot save the setting %.*s in %s\n", static_cast<int>(key.size()), key.data(),
                 store_->Location().c_str());
  }
}

void SavedSettings::SaveInstallGuid(std::string_view guid) { Write("GUID", guid); }
std::string SavedSettings::LoadInstallGuid() { return store_->Read("GUID"); }
std::string SavedSettings::LoadSavedUserName() { return store_->Read("UN"); }
void SavedSettings::SaveUserName(std::string_view user_name) { Write("UN", user_name); }

std::string SavedSettings::LoadSavedPassword() {
  const std::string stored = store_->Read("PWD");
  const std::string_view prefix = protection_->Prefix();
  // Without the prefix the value is handed back unchanged; with it, bad Base64 or a failed
  // Unprotect both give the empty text.
  if (!std::string_view(stored).starts_with(prefix)) return stored;  // empty, or saved in plain form
  const auto sealed = Base64Decode(std::string_view(stored).substr(prefix.size()));
  if (!sealed) return {};
  return protection_->Unprotect(*sealed).value_or(std::string());
}

void SavedSettings::SavePassword(std::string_view password) {
  if (password.empty()) return Write("PWD", {});
  const auto sealed = protection_->Protect(password);
  if (!sealed) {
    // Never fall back to storing the password in the clear.
    std::fprintf(stderr, "vantrel: no protection key available; the password is not saved\n");
    // Writes the empty text, so a password saved earlier does not stay behind.
    return Write("PWD", {});
  }
  Write("PWD", std::string(protection_->Prefix()) + Base64Encode(*sealed));
}

void SavedSettings::ClearSavedCredentials() {
  Write("UN", {});
  Write("PWD", {});
}

}  // namespace vantrel
