#include "client/web_launcher.h"

#include "text/unicode.h"

namespace vantrel {

std::string WebPageAddress(std::string url) {
  if (AsciiUpper(std::string_view(url).substr(0, 4)) != "HTTP") url.insert(0, "http://");
  return url;
}

bool OpenWebPage(std::string url, const UrlLauncher& launcher) { return launcher(WebPageAddress(std::move(url))); }

}  // namespace vantrel
