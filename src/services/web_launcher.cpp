/*
 * Builds the address handed to a UrlLauncher and supplies a launcher backed by QDesktopServices.
 */
#include "services/web_launcher.h"

#include <QDesktopServices>
#include <QUrl>

namespace vantrel {

UrlLauncher DesktopUrlLauncher() {
  return [](const QString& url) { return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode)); };
}

QString WebPageAddress(QString url) {
  if (url.indexOf("http", 0, Qt::CaseInsensitive) != 0) url.prepend("http://");
  return url;
}

bool OpenWebPage(QString url, const UrlLauncher& launcher) { return launcher(WebPageAddress(std::move(url))); }

}  // namespace vantrel
