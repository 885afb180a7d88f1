#include "qt/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "qt/password_protection.h"

namespace vantrel {
namespace {

QString StartupKey(std::string_view key) {
  return QStringLiteral("Startup/") + QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

// The GUID is the only key to the user's results page: the file and its
// folder are the user's alone. The file is made private before QSettings
// first writes it (it keeps a file's mode when it replaces it).
void MakePrivate(const QString& file) {
  const QFileInfo info(file);
  const QString folder = info.absolutePath();
  if (QDir().mkpath(folder)) {
    QFile(folder).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  if (!info.exists()) {
    QFile created(file);
    if (created.open(QIODevice::WriteOnly | QIODevice::NewOnly)) created.close();
  }
  QFile(file).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

}  // namespace

QtSettingsStore::QtSettingsStore()
    : store_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, "Vantrel", "Vantrel")) {
  MakePrivate(store_->fileName());
}

QtSettingsStore::QtSettingsStore(const QString& ini_file)
    : store_(std::make_unique<QSettings>(ini_file, QSettings::IniFormat)) {
  MakePrivate(store_->fileName());
}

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
