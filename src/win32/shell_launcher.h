#pragma once
// The web launcher on Windows: the shell's "open" action on the ANSI address.

#include "client/web_launcher.h"

namespace vantrel::win32 {

UrlLauncher ShellUrlLauncher();

}  // namespace vantrel::win32
