/*
 * Keeps the install GUID, user name and password under the keys GUID, UN and PWD of a Startup
 * group in a QSettings store. The store is either the user's native store or an INI file. Every
 * read syncs first and every write syncs straight after, so runs sharing the store see each
 * other's changes. Passwords pass through the PasswordProtector and are stored base64-encoded
 * behind kProtectedPrefix.
 */
#include "services/saved_settings.h"

#include <cstdio>

namespace vantrel {
namespace {

constexpr const char* kSection = "Startup/";

}  // namespace

SavedSettings::SavedSettings(std::unique_ptr<PasswordProtector> protector)
    : store_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Vantrel", "Vantrel")),
      protector_(std::move(protector)) {}

SavedSettings::SavedSettings(const QString& file, std::unique_ptr<PasswordProtector> protector)
    : store_(std::make_unique<QSettings>(file, QSettings::IniFormat)), protector_(std::move(protector)) {}

QString SavedSettings::Read(const char* key) {
  store_->sync();  // another run may have written since
  // A key never written reads as the empty text.
  return store_->value(QString(kSection) + key, QString()).toString();
}

void SavedSettings::Write(const char* key, const QString& value) {
  store_->setValue(QString(kSection) + key, value);
  store_->sync();
  // A store that cannot be written loses nothing it held; say what failed.
  if (store_->status() != QSettings::NoError) {
    std::fprintf(stderr, "vantrel: cannot save the setting %s in %s\n", key, qPrintable(store_->fileName()));
  }
}

void SavedSettings::SaveInstallGuid(const QString& guid) { Write("GUID", guid); }
QString SavedSettings::LoadInstallGuid() { return Read("GUID"); }
QString SavedSettings::LoadSavedUserName() { return Read("UN"); }
void SavedSettings::SaveUserName(const QString& user_name) { Write("UN", user_name); }

QString SavedSettings::LoadSavedPassword() {
  const QString stored = Read("PWD");
  if (stored.isEmpty()) return {};
  if (!stored.startsWith(kProtectedPrefix)) return stored;  // saved in plain form
  // Decoding is strict: any base64 error gives the empty text rather than partly decoded bytes. A
  // failed Unprotect also gives the empty text.
  const auto sealed = QByteArray::fromBase64Encoding(stored.mid(int(qstrlen(kProtectedPrefix))).toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
  if (!sealed) return {};
  return protector_->Unprotect(*sealed).value_or(QString());
}

void SavedSettings::SavePassword(const QString& password) {
  // Writes the empty text rather than removing the key; LoadSavedPassword reads it as no password.
  if (password.isEmpty()) {
    Write("PWD", QString());
    return;
  }
  const auto sealed = protector_->Protect(password);
  if (!sealed) {
    // Never fall back to storing the password in the clear.
    std::fprintf(stderr, "vantrel: no protection key available; the password is not saved\n");
    // This also overwrites any password saved earlier, so an old value does not outlive a failed
    // save.
    Write("PWD", QString());
    return;
  }
  Write("PWD", QString(kProtectedPrefix) + QString::fromLatin1(sealed->toBase64()));
}

void SavedSettings::ClearSavedCredentials() {
  // The install GUID is kept.
  Write("UN", QString());
  Write("PWD", QString());
}

}  // namespace vantrel
