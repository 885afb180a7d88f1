#pragma once
// Opens a web address in the user's browser. The launch itself is injectable,
// so tests can see what would be opened without starting a browser.

#include <QString>
#include <functional>

namespace vantrel {

// Hands an address to the desktop; true when it accepted it.
using UrlLauncher = std::function<bool(const QString& url)>;

// The desktop's URL opener (xdg-open, honouring BROWSER), started without a shell.
UrlLauncher DesktopUrlLauncher();

// Puts "http://" in front of an address that does not begin with "http" (in
// any letter case), then launches it; true when the desktop accepted it.
bool OpenWebPage(QString url, const UrlLauncher& launcher);

// The address OpenWebPage hands on.
QString WebPageAddress(QString url);

}  // namespace vantrel
