#pragma once
// Texts are UTF-8 inside the program; the wide Win32 calls take UTF-16 and the
// ANSI ones the system's code page.

#include <string>
#include <string_view>

namespace vantrel::win32 {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);
// In the system's ANSI code page; characters it lacks become '?'.
std::string Ansi(std::string_view utf8);

}  // namespace vantrel::win32
