#pragma once
// The HTML pages the service serves. Every text from a submission is escaped.

#include <string>
#include <string_view>
#include <vector>

#include "routes/results.h"

namespace vantrel::service {

std::string HtmlEscape(std::string_view text);
// A whole page in the service's style; `body` is HTML, `title` text.
std::string HtmlPage(std::string_view title, std::string_view body);
std::string ResultsPage(const Results& results);
std::string MessagePage(std::string_view title, std::string_view message);
std::string JoinPage();
std::string PasswordPage();

}  // namespace vantrel::service
