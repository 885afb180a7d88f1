#pragma once
// The saved settings in QSettings: organisation and application "Vantrel",
// group "Startup"; or a given INI file, for tests.

#include <QSettings>
#include <QString>
#include <memory>

#include "client/saved_settings.h"

namespace vantrel {

class QtSettingsStore final : public SettingsStore {
 public:
  QtSettingsStore();
  explicit QtSettingsStore(const QString& ini_file);

  std::string Read(std::string_view key) override;
  bool Write(std::string_view key, std::string_view value) override;
  [[nodiscard]] std::string Location() const override { return store_->fileName().toStdString(); }

 private:
  std::unique_ptr<QSettings> store_;
};

// The user's own settings, with the password sealed under the user's key.
SavedSettings UserSavedSettings();

}  // namespace vantrel
