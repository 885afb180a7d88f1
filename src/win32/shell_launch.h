#pragma once
// The web launcher's Windows form: the shell's "open" action.

#include <string>

namespace vantrel::win32 {

// Hands an ANSI address to the shell; true when the shell accepted it (a
// result above 32, the ShellExecute convention).
bool ShellOpen(const std::string& ansi_url);

}  // namespace vantrel::win32
