#pragma once
// The desktop's URL opener (xdg-open, honouring BROWSER), started without a shell.

#include "client/web_launcher.h"

namespace vantrel {

UrlLauncher DesktopUrlLauncher();

}  // namespace vantrel
