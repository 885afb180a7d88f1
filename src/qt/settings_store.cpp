#include "qt/settings_store.h"

#include "qt/password_protection.h"

namespace vantrel {
namespace {

QString StartupKey(std::string_view key) {
  return QStringLiteral("Startup/") + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

}  // namespace

QtSettingsStore::QtSettingsStore()
    : store_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Vantrel", "Vantrel")) {}

QtSettingsStore::QtSettingsStore(const QString& ini_file)
    : store_(std::make_unique<QSettings>(ini_file, QSettings::IniFormat)) {}

std::string QtSettingsStore::Read(std::string_view key) {
  store_->sync();  // another run may have written since
  return store_->value(StartupKey(key), QString()).toString().toStdString();
}

bool QtSettingsStore::Write(std::string_view key, std::string_view value) {
  store_->setValue(StartupKey(key), QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
  store_->sync();
  return store_->status() == QSettings::NoError;
}

SavedSettings UserSavedSettings() {
  return SavedSettings(std::make_unique<QtSettingsStore>(),
                       std::make_unique<PasswordProtector>(DefaultKeyStore()));
}

}  // namespace vantrel
