#pragma once
// The three values kept per user between runs: the install GUID and the
// member's user name and password (the password only in protected form).

#include <QSettings>
#include <QString>
#include <memory>

#include "services/password_protection.h"

namespace vantrel {

class SavedSettings {
 public:
  // Marks a "PWD" value in protected form; a value without it is plain text.
  static constexpr const char* kProtectedPrefix = "vantrel-secretbox:";

  // The user's store of application "Vantrel", section "Startup".
  explicit SavedSettings(std::unique_ptr<PasswordProtector> protector);
  // A store in a given file, for tests.
  SavedSettings(const QString& file, std::unique_ptr<PasswordProtector> protector);

  void SaveInstallGuid(const QString& guid);
  QString LoadInstallGuid();
  QString LoadSavedUserName();
  QString LoadSavedPassword();
  void SaveUserName(const QString& user_name);
  void SavePassword(const QString& password);
  void ClearSavedCredentials();

 private:
  QString Read(const char* key);
  void Write(const char* key, const QString& value);

  std::unique_ptr<QSettings> store_;
  std::unique_ptr<PasswordProtector> protector_;
};

}  // namespace vantrel
