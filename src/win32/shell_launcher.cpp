#include "win32/shell_launcher.h"

#include "win32/shell_launch.h"
#include "win32/text_conversion.h"

namespace vantrel::win32 {

UrlLauncher ShellUrlLauncher() {
  return [](const std::string& url) { return ShellOpen(Ansi(url)); };
}

}  // namespace vantrel::win32
