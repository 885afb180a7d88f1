// Upload bodies from anywhere, and the results page made of what parsed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <algorithm>

#include "model/upload_parser.h"
#include "protocol/form_decoding.h"
#include "protocol/form_encoding.h"
#include "reports/install_tally.h"
#include "routes/pages.h"
#include "text/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  const auto upload =
      vantrel::service::ParseUploadBody(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (upload) {
    const vantrel::service::Submission submission{0, upload->os, upload->machine, upload->app_version, upload->devices};
    const vantrel::service::Results results = vantrel::service::JudgeSubmission(upload->guid, submission, nullptr);
    // What the reports keep of an install reads back as it was.
    std::vector<vantrel::catalogue::Judgement> judgements;
    for (const auto& judged : results.devices) judgements.push_back(judged.judgement);
    const auto tally = vantrel::service::TallyOf(submission, judgements);
    if (vantrel::service::TallyFromText(vantrel::service::TallyText(tally)) != tally) __builtin_trap();
    const std::string page = vantrel::service::ResultsPage(results);
    if (vantrel::service::ResultsJson(results).empty()) __builtin_trap();
    if (page.find("<script") != std::string::npos) __builtin_trap();  // everything submitted is escaped
    if (vantrel::ValidUtf8(page) != page) __builtin_trap();           // and served as valid UTF-8
    for (const auto& device : upload->devices) {
      // What the client encodes, the service decodes to the very same text.
      std::string encoded = vantrel::FormEncodeValue(device.name);
      std::replace(encoded.begin(), encoded.end(), ' ', '+');
      if (vantrel::FormDecode(encoded) != device.name) __builtin_trap();
    }
  } else if (error.empty()) {
    __builtin_trap();  // a refusal always says why
  }
  return 0;
}
