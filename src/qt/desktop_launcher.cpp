/*
 * Builds a UrlLauncher that parses the URL in Qt's tolerant mode, hands it to the desktop's opener
 * and returns whether that opener accepted it.
 */
#include "qt/desktop_launcher.h"

#include <QDesktopServices>
#include <QUrl>

namespace vantrel {

UrlLauncher DesktopUrlLauncher() {
  return [](const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
  };
}

}  // namespace vantrel
