// The access log's line: its fields, and what a hostile peer sends written so
// that it can never forge a line of its own.

#include "web/access_log.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel::service {
namespace {

// 2026-12-17T00:52:10.123Z
const auto kWhen = std::chrono::system_clock::time_point(std::chrono::milliseconds(1797468730123));

// The record handed to AccessLine and the exact line it must return, trailing newline included.
struct LineCase {
  const char* label;
  AccessRecord record;
  std::string line;
};

class AccessLines : public testing::TestWithParam<LineCase> {};

TEST_P(AccessLines, AreWrittenAsDocumented) { EXPECT_EQ(AccessLine(GetParam().record), GetParam().line); }

// A 601-character path, to check that only its first 512 characters are kept.
const std::string kLongPath = "/" + std::string(600, 'a');

// Fields run: time, peer, quoted method and path, status, bytes, duration, then admin=NAME if a
// user is set. Status 0 prints "-", as do an empty method and path. Durations print in
// milliseconds with three decimals, so 12345 µs gives 12.345ms. Newlines, quotes, backslashes and
// non-ASCII bytes become \xHH, so an injected newline stays inside its own line.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccessLines,
    testing::Values(
        LineCase{"an_upload", {kWhen, "203.0.113.9", "POST", "/VantrelCatch.asp", 200, 38, std::chrono::microseconds(12345)},
                 "2026-12-17T00:52:10.123Z 203.0.113.9 \"POST /VantrelCatch.asp\" 200 38 12.345ms\n"},
        LineCase{"no_answer_went_out", {kWhen, "::1", "GET", "/UserCatch.asp", 0, 0, std::chrono::microseconds(5)},
                 "2026-12-17T00:52:10.123Z ::1 \"GET /UserCatch.asp\" - 0 0.005ms\n"},
        LineCase{"cut_before_its_method", {kWhen, "10.0.0.1", "", "", 0, 0, std::chrono::microseconds(0)},
                 "2026-12-17T00:52:10.123Z 10.0.0.1 \"- -\" - 0 0.000ms\n"},
        LineCase{"a_forged_line_stays_in_its_own",
                 {kWhen, "10.0.0.1", "GET", "/x\n2026-01-01T00:00:00.000Z 1.2.3.4 \"GET /\" 200", 404, 10,
                  std::chrono::microseconds(1000)},
                 "2026-12-17T00:52:10.123Z 10.0.0.1 \"GET /x\\x0A2026-01-01T00:00:00.000Z 1.2.3.4 \\x22GET /\\x22 200\" "
                 "404 10 1.000ms\n"},
        LineCase{"utf8_and_backslashes", {kWhen, "10.0.0.1", "GET", "/d\xC3\xA9j\xC3\xA0\\", 404, 10, std::chrono::microseconds(1)},
                 "2026-12-17T00:52:10.123Z 10.0.0.1 \"GET /d\\xC3\\xA9j\\xC3\\xA0\\x5C\" 404 10 0.001ms\n"},
        LineCase{"an_administrators_request",
                 {kWhen, "10.0.0.1", "GET", "/admin/gaps", 200, 10, std::chrono::microseconds(1), "alice"},
                 "2026-12-17T00:52:10.123Z 10.0.0.1 \"GET /admin/gaps\" 200 10 0.001ms admin=alice\n"},
        LineCase{"a_long_path_is_cut", {kWhen, "10.0.0.1", "GET", kLongPath, 404, 10, std::chrono::microseconds(1)},
                 "2026-12-17T00:52:10.123Z 10.0.0.1 \"GET " + kLongPath.substr(0, 512) + "...\" 404 10 0.001ms\n"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace vantrel::service
