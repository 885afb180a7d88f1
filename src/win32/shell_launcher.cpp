/*
 * Supplies the client's launcher on Windows: it converts each UTF-8 address to the ANSI code page
 * and hands it to the shell's "open" verb.
 */
#include "win32/shell_launcher.h"

#include <windows.h>
#include <shellapi.h>

#include "win32/text_conversion.h"

namespace vantrel::win32 {

bool ShellOpen(const std::string& ansi_url) {
  const HINSTANCE result = ShellExecuteA(nullptr, "open", ansi_url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

UrlLauncher ShellUrlLauncher() {
  return [](const std::string& url) { return ShellOpen(Ansi(url)); };
}

}  // namespace vantrel::win32
