#pragma once
// Saved settings kept in a temporary folder, so tests never touch the user's
// own settings or keyring.

#include <QString>

#include "qt/password_protection.h"
#include "qt/settings_store.h"
#include "real_hives.h"

namespace vantrel::test {

inline QString PathIn(const TempDir& dir, const char* name) {
  return QString::fromStdString((dir.Path() / name).string());
}

// Settings in `dir`/Vantrel.ini, the password key in `dir`/`key_file`.
inline SavedSettings SettingsIn(const TempDir& dir, const char* key_file = "password.key") {
  return SavedSettings(std::make_unique<QtSettingsStore>(PathIn(dir, "Vantrel.ini")),
                       std::make_unique<PasswordProtector>(std::make_unique<FileKeyStore>(PathIn(dir, key_file))));
}

}  // namespace vantrel::test
