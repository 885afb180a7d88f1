// Service answers from anywhere: whatever comes back, the saved GUID is one
// the rules accept (or the old one), and the results address is never more
// than its three parameters.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/fakes.h"
#include "client/install_guid.h"
#include "client/upload_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantrel;
  constexpr const char* kOld = "{OLD-0000}";
  std::map<std::string, std::string> stored{{"GUID", kOld}};
  SavedSettings settings(std::make_unique<test::MemorySettingsStore>(stored),
                         std::make_unique<test::ReversingProtection>());
  test::ScriptedTransport transport;
  std::string install_guid;
  std::string opened;
  int finished = 0;
  UploadExchange exchange(settings, {"http://127.0.0.1:1", "http://127.0.0.1:1"}, transport,
                          {{}, {}, [&opened](const std::string& url) {
                             opened = url;
                             return true;
                           },
                           [&finished](bool) { ++finished; }},
                          install_guid);
  exchange.TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
  // The first byte picks the status, the rest is the answer.
  const int status = size > 0 ? 100 + data[0] * 2 : 200;
  const std::string answer(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  transport.Answer(status, answer);

  if (finished != 1) __builtin_trap();  // every exchange ends, once
  const std::string& guid = stored["GUID"];
  if (guid != kOld && PlausibleInstallGuid(guid) != guid) __builtin_trap();
  if (!opened.empty()) {
    if (std::count(opened.begin(), opened.end(), '&') != 2) __builtin_trap();
    if (opened.find_first_of("#\r\n ") != std::string::npos) __builtin_trap();
  }
  return 0;
}
