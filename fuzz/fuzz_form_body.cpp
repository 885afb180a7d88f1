// Upload bodies from anywhere, and the results page made of what parsed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "form_body.h"
#include "pages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto upload =
      vantrel::service::ParseUploadBody(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (upload) {
    const std::string page = vantrel::service::ResultsPage(upload->guid, upload->devices);
    if (page.find("<script") != std::string::npos) __builtin_trap();  // everything submitted is escaped
  } else if (error.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  return 0;
}
