#include "qt/machine_settings.h"

#include <QSettings>
#include <QStringList>

namespace vantrel {
namespace {

// The system-wide file of the XDG rules: the first of XDG_CONFIG_DIRS, else /etc/xdg.
QString SystemSettingsFile() {
  const QStringList folders = qEnvironmentVariable("XDG_CONFIG_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts);
  return folders.value(0, QStringLiteral("/etc/xdg")) + QStringLiteral("/Vantrel/Vantrel.conf");
}

}  // namespace

MachineAddresses ReadMachineAddresses() {
  // Only this file: a user's own settings cannot redirect the upload.
  const QSettings machine(SystemSettingsFile(), QSettings::IniFormat);
  return {machine.value(QStringLiteral("SiteUrl")).toString().trimmed().toStdString(),
          machine.value(QStringLiteral("SecureSiteUrl")).toString().trimmed().toStdString()};
}

}  // namespace vantrel
