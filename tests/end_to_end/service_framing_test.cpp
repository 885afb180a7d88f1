// Requests framed the way smugglers and sloppy peers frame them, sent as raw
// bytes to the real service: each is refused with a 4xx or served exactly as
// written, and no upload is ever stored twice.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "submissions/submission_store.h"
#include "end_to_end/raw_peer.h"
#include "end_to_end/service_process.h"
#include "real_hives.h"

namespace vantrel {
namespace {

// A one-device upload with an empty guid; each 200 to it adds one submission, which the test
// counts to catch an upload stored twice.
constexpr std::string_view kUpload =
    "DPRD0=Nic&DC0=Maker&DV0=8086&DP0=100E&DVR0=1.0&DD0=1-1-2020&DCLS0=NET&DF0=Network+adapters&DT0=PCI"
    "&DriverCount=0&OS=10.0.19045&z-index=&guid=&AppVersion=5.3.0.0&login=false&username=&password=";

std::string Length(std::string_view body) { return std::to_string(body.size()); }

// An upload with its head's lines; `extra` goes before the blank line.
std::string Post(const std::string& extra, std::string_view body = kUpload, bool last = true) {
  // `last` adds Connection: close so the service ends the connection after answering and ReadAll
  // returns at once; the first of two pipelined requests passes false to keep the connection open.
  return "POST /VantrelCatch.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\n" +
         std::string(last ? "Connection: close\r\n" : "") + extra + "\r\n" + std::string(body);
}

struct FramingCase {
  const char* label;
  // The raw bytes sent as they are, framing faults included, on one connection.
  std::string request;
  // The answers in order (more than one for pipelined requests); any 4xx
  // refusal where the first is 400.
  std::vector<int> statuses;
};

std::vector<FramingCase> Cases() {
  const std::string body(kUpload);
  return {
      {"a plain upload", Post("Content-Length: " + Length(kUpload) + "\r\n"), {200}},
      {"HTTP/1.0 without Host", "GET /Join.asp HTTP/1.0\r\n\r\n", {200}},
      {"Expect: 100-continue",
       Post("Content-Length: " + Length(kUpload) + "\r\nExpect: 100-continue\r\n"), {100, 200}},
      {"a chunked upload",
       Post("Transfer-Encoding: chunked\r\n", "10\r\n" + body.substr(0, 16) + "\r\n" +
                                                  [&] {
                                                    // The second chunk's size in hex: with kUpload's
                                                    // length L it is L − 16, since the first chunk is
                                                    // fixed at 16 bytes (hex 10).
                                                    char size[16];
                                                    std::snprintf(size, sizeof size, "%zx", body.size() - 16);
                                                    return std::string(size);
                                                  }() + "\r\n" + body.substr(16) + "\r\n0\r\n\r\n"),
       {200}},
      {"two pipelined uploads",
       Post("Content-Length: " + Length(kUpload) + "\r\n", kUpload, false) +
           Post("Content-Length: " + Length(kUpload) + "\r\n"),
       {200, 200}},
      {"two Content-Length headers",
       Post("Content-Length: " + Length(kUpload) + "\r\nContent-Length: 5\r\n"), {400}},
      {"Content-Length and Transfer-Encoding",
       Post("Content-Length: " + Length(kUpload) + "\r\nTransfer-Encoding: chunked\r\n"), {400}},
      {"whitespace before the colon", Post("Content-Length : " + Length(kUpload) + "\r\n"), {400}},
      {"obs-fold continuation", Post("X-Note: a\r\n Content-Length: " + Length(kUpload) + "\r\n"), {400}},
      {"a bare CR in a value", Post("Content-Length: " + Length(kUpload) + "\r\nX-Note: a\rb\r\n"), {400}},
      // libmicrohttpd ends a header value at a NUL, the same for every field.
      {"a NUL in a value ends it",
       Post("Content-Length: " + Length(kUpload) + "\r\nX-Note: a" + std::string(1, '\0') + "b\r\n"), {200}},
      {"HTTP/1.2", "GET /Join.asp HTTP/1.2\r\nHost: 127.0.0.1\r\n\r\n", {505}},
      {"HTTP/1.x", "GET /Join.asp HTTP/1.x\r\nHost: 127.0.0.1\r\n\r\n", {400}},
      {"HTTP/2.0 in text", "GET /Join.asp HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", {505}},
      {"a chunk size past 64 bits",
       Post("Transfer-Encoding: chunked\r\n", "10000000000000000000\r\n" + body + "\r\n0\r\n\r\n"), {400}},
      {"a foreign Host (DNS rebinding)",
       "GET /Join.asp HTTP/1.1\r\nHost: attacker.example:8080\r\n\r\n", {421}},
      {"HTTP/1.1 without Host", "GET /Join.asp HTTP/1.1\r\n\r\n", {400}},
      {"two Host headers", "GET /Join.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: attacker.example\r\n\r\n", {400}},
      {"an unknown transfer coding", Post("Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n"), {400}},
      {"Transfer-Encoding twice", Post("Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n", "0\r\n\r\n"),
       {400}},
      {"a Host with more than a port", "GET /Join.asp HTTP/1.1\r\nHost: [::1]evil\r\n\r\n", {400}},
      {"a Host with a port that is no number", "GET /Join.asp HTTP/1.1\r\nHost: localhost:evil\r\n\r\n", {400}},
      {"a loopback Host with a port", "GET /Join.asp HTTP/1.1\r\nHost: [::1]:8080\r\nConnection: close\r\n\r\n", {200}},
      {"HEAD where GET is served", "HEAD /Join.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", {200}},
  };
}

// Finds each "HTTP/1.1 " in the stream and reads the number after it, so a 100 Continue followed
// by the final answer yields {100, 200}.
std::vector<int> Statuses(const std::string& responses) {
  std::vector<int> statuses;
  for (auto at = responses.find("HTTP/1.1 "); at != std::string::npos; at = responses.find("HTTP/1.1 ", at + 1)) {
    statuses.push_back(std::atoi(responses.c_str() + at + 9));
  }
  return statuses;
}

bool Matches(const std::vector<int>& got, const std::vector<int>& expected) {
  // An expected {400} stands for any single answer in 400–499, as different framings may be
  // refused with different 4xx codes; every other case must match exactly, order included.
  if (expected == std::vector<int>{400}) return got.size() == 1 && got[0] >= 400 && got[0] < 500;
  return got == expected;
}

TEST(ServiceFraming, EveryCaseIsRefusedOrServedAsWrittenAndNothingStoredTwice) {
  test::TempDir dir;
  const auto database = dir.Path() / "service.db";
  test::ServiceProcess service(VANTREL_SERVICE_BIN, database);
  long stored = 0;
  // Each case gets a fresh connection, so no bytes left over from one case can frame the next.
  for (const FramingCase& framing : Cases()) {
    SCOPED_TRACE(framing.label);
    test::Peer peer(service.Port());
    ASSERT_TRUE(peer.Connected());
    peer.Send(framing.request);
    // Every case ends its connection (a refusal, or Connection: close below)
    // well within the wait.
    const std::string responses = peer.ReadAll(std::chrono::seconds(3));
    const auto statuses = Statuses(responses);
    EXPECT_TRUE(Matches(statuses, framing.statuses)) << responses.substr(0, 400);
    // A HEAD answer must end right after its head's blank line, with no body following.
    if (framing.request.starts_with("HEAD")) {
      EXPECT_TRUE(responses.ends_with("\r\n\r\n")) << "no body";
    }
    // Every upload answered 200 is stored once, and nothing else.
    if (framing.request.starts_with("POST")) stored += std::ranges::count(statuses, 200);
    // The count is checked after every case, so a duplicate is caught at the case that made it.
    const auto pool = service::OpenDatabasePool(database.string(), 1);
    EXPECT_EQ(service::SubmissionStore(*pool).SubmissionCount(), stored);
  }
}

}  // namespace
}  // namespace vantrel
