#pragma once
// Opens a web address in the user's browser. The launch itself is a seam:
// each front end hands the address to its desktop, tests record it.

#include <functional>
#include <string>

namespace vantrel {

// Hands an address (UTF-8) to the desktop; true when it accepted it.
using UrlLauncher = std::function<bool(const std::string& url)>;

// The address OpenWebPage hands on: "http://" in front of any address that
// does not begin with "http" in any letter case.
std::string WebPageAddress(std::string url);

// Launches WebPageAddress(url); true when the desktop accepted it.
bool OpenWebPage(std::string url, const UrlLauncher& launcher);

}  // namespace vantrel
