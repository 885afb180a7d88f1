/*
 * Opens an address with the shell's "open" verb, with no owner window, and reports whether the
 * shell accepted it.
 */
#include "win32/shell_launch.h"

#include <windows.h>
#include <shellapi.h>

namespace vantrel::win32 {

bool ShellOpen(const std::string& ansi_url) {
  const HINSTANCE result = ShellExecuteA(nullptr, "open", ansi_url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace vantrel::win32
