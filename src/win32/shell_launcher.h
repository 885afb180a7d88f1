#pragma once
// The web launcher on Windows: the shell's "open" action on the ANSI address.

#include <string>

#include "client/web_launcher.h"

namespace vantrel::win32 {

// Hands an ANSI address to the shell; true when the shell accepted it (a
// result above 32, the ShellExecute convention).
bool ShellOpen(const std::string& ansi_url);

UrlLauncher ShellUrlLauncher();

}  // namespace vantrel::win32
