#pragma once
// One line per request for the journal:
//
//   2026-12-17T00:52:10.123Z 203.0.113.9 "GET /UserCatch.asp" 200 2345 1.234ms
//   2026-12-17T00:52:11.456Z 203.0.113.9 "GET /admin/gaps" 200 8123 3.210ms admin=alice
//
// the time the request began (UTC), the client's address, the method and the
// path without the query (where install GUIDs are), the status ("-" when no
// answer went out whole), the bytes of the answer's body, the time taken,
// and the administrator the request was served to, if any.
// What a peer sent is written with every byte outside printable ASCII, '"'
// and '\' as \xHH, so it can never start a line of its own.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::service {

struct AccessRecord {
  std::chrono::system_clock::time_point began;
  std::string_view peer;
  std::string_view method;
  std::string_view path;
  int status = 0;  // 0: no answer went out whole
  std::uint64_t bytes = 0;
  std::chrono::microseconds took{0};
  std::string_view user = {};  // empty: not an administrator's request
};

// The line, with its newline.
std::string AccessLine(const AccessRecord& record);

}  // namespace vantrel::service
