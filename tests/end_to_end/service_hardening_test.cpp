// The stand-in service against peers that try to exhaust or confuse it: the
// real program on 127.0.0.1, talked to over raw sockets.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "end_to_end/service_process.h"
#include "inventory/upload_fields.h"
#include "real_hives.h"
#include "registry/unicode.h"

namespace vantrel {
namespace {

constexpr const char* kFormType = "application/x-www-form-urlencoded; charset=UTF-8";

// A connected socket to the service, closed at the end of its scope.
class Peer {
 public:
  explicit Peer(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    timeval timeout{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  ~Peer() { close(fd_); }

  [[nodiscard]] bool Connected() const { return connected_; }
  // False once the service stops taking bytes (it answered and hung up).
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Everything the service sends until it closes, at most 10 s.
  std::string ReadAll() {
    std::string in;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd_, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[65536];
      const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) break;
      in.append(buffer, static_cast<std::size_t>(n));
    }
    return in;
  }

 private:
  int fd_;
  bool connected_ = false;
};

int StatusOf(const std::string& response) {
  return response.starts_with("HTTP/1.1 ") ? std::atoi(response.c_str() + 9) : -1;
}

// The service's peak resident memory in KiB.
long PeakMemoryKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// An upload of `devices` devices whose names hold what a form must encode.
std::string UploadBody(int devices, const std::string& name_prefix) {
  std::string body;
  for (int d = 0; d < devices; ++d) {
    const std::string n = std::to_string(d);
    const std::string name = FormEncodeValue(name_prefix + " #" + n);
    if (d > 0) body += "&";
    body += "DPRD" + n + "=" + name + "&DC" + n + "=Maker+%26+Sons&DV" + n + "=8086&DP" + n + "=10" + n +
            "&DVR" + n + "=10.0.19041." + n + "&DD" + n + "=6-21-2006&DCLS" + n + "=NET&DF" + n +
            "=Network+adapters&DT" + n + "=PCI";
  }
  for (char& c : body) c = c == ' ' ? '+' : c;
  return body + "&DriverCount=" + std::to_string(devices - 1) +
         "&OS=10.0.19045&z-index=&guid=&AppVersion=5.3.0.0&login=false&username=&password=";
}

struct HardeningFixture : testing::Test {
  test::TempDir dir;
  test::ServiceProcess service{VANTREL_SERVICE_BIN, dir.Path() / "service.db"};

  httplib::Client Client() {
    httplib::Client client("127.0.0.1", service.Port());
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    return client;
  }
  // A normal upload is still answered.
  void ExpectServing() {
    auto client = Client();
    const auto answer = client.Post("/VantrelCatch.asp", UploadBody(1, "Probe"), kFormType);
    ASSERT_TRUE(answer) << "the service no longer answers";
    EXPECT_EQ(answer->status, 200);
  }
};

TEST_F(HardeningFixture, ABigMachineUploadsAndIsListedWhole) {
  const std::string body = UploadBody(150, "Intel(R) Gigabit Network Adapter & Co = 100% + more");
  ASSERT_GT(body.size(), 3 * 8192u) << "far past the 8 KiB limit that form bodies once had";
  auto client = Client();
  const auto answer = client.Post("/VantrelCatch.asp", body, kFormType);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  const auto page = client.Get("/UserCatch.asp?guid=" + answer->body);
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("150 devices"), std::string::npos);
  EXPECT_NE(page->body.find("<td>Intel(R) Gigabit Network Adapter &amp; Co = 100% + more #149</td>"), std::string::npos)
      << "every device, its name as the machine gave it";
  EXPECT_NE(page->body.find("<td>Maker &amp; Sons</td>"), std::string::npos);
}

TEST_F(HardeningFixture, CompressedBodiesAreRefusedNotInflated) {
  Peer peer(service.Port());
  const std::string body(1 << 20, '\x1f');
  peer.Send("POST /VantrelCatch.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(kFormType) +
            "\r\nContent-Encoding: gzip\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  peer.Send(body);
  EXPECT_EQ(StatusOf(peer.ReadAll()), 415);
  ExpectServing();
}

TEST_F(HardeningFixture, HeaderFloodsAreCutShort) {
  {
    Peer peer(service.Port());
    std::string head = "POST /VantrelCatch.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 200; ++i) head += "X" + std::to_string(i) + ": y\r\n";
    peer.Send(head + "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(StatusOf(peer.ReadAll()), 431) << "too many header lines";
  }
  {
    // Millions of short header lines: the service stops reading long before.
    Peer peer(service.Port());
    peer.Send("GET /Join.asp HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    const std::string lines = [] {
      std::string text;
      for (int i = 0; i < 100'000; ++i) text += "a: b\r\n";
      return text;
    }();
    for (int round = 0; round < 60 && peer.Send(lines); ++round) {
    }
    EXPECT_EQ(StatusOf(peer.ReadAll()), 431);
  }
  ExpectServing();
  EXPECT_LT(PeakMemoryKb(service.Pid()), 256 * 1024);
}

TEST_F(HardeningFixture, SlowClientsDoNotKeepOthersWaiting) {
  std::vector<std::unique_ptr<Peer>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<Peer>(service.Port()));
    ASSERT_TRUE(slow.back()->Connected());
    slow.back()->Send("POST /VantrelCatch.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le");  // and then nothing more
  }
  const auto start = std::chrono::steady_clock::now();
  ExpectServing();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
      << "answered while 100 slow peers are connected, not after them";
  EXPECT_LT(PeakMemoryKb(service.Pid()), 256 * 1024);
}

TEST_F(HardeningFixture, ChunkedBodiesOverTheLimitGet413) {
  Peer peer(service.Port());
  peer.Send("POST /VantrelCatch.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(kFormType) +
            "\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk = "100000\r\n" + std::string(0x100000, 'a') + "\r\n";  // 1 MiB each
  for (int i = 0; i < 12 && peer.Send(chunk); ++i) {
  }
  peer.Send("0\r\n\r\n");
  EXPECT_EQ(StatusOf(peer.ReadAll()), 413);
  ExpectServing();
}

TEST_F(HardeningFixture, AnEndlessBodyIsCutOff) {
  Peer peer(service.Port());
  peer.Send("POST /VantrelCatch.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(kFormType) +
            "\r\nTransfer-Encoding: chunked\r\n\r\n");
  const std::string chunk = "100000\r\n" + std::string(0x100000, 'a') + "\r\n";
  int sent = 0;
  while (sent < 64 && peer.Send(chunk)) ++sent;
  EXPECT_LT(sent, 64) << "the service stops reading long before 64 MiB";
  ExpectServing();
}

TEST_F(HardeningFixture, ByteRangesAreIgnored) {
  Peer peer(service.Port());
  std::string ranges = "bytes=0-0";
  for (int i = 1; i < 1000; ++i) ranges += "," + std::to_string(i) + "-" + std::to_string(i);
  peer.Send("GET /Join.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + ranges + "\r\n\r\n");
  const std::string response = peer.ReadAll();
  EXPECT_EQ(StatusOf(response), 200);
  EXPECT_EQ(response.find("multipart"), std::string::npos);
  EXPECT_LT(response.size(), 4096u);
}

TEST_F(HardeningFixture, PagesAreValidUtf8WhateverWasUploaded) {
  auto client = Client();
  const std::string name = FormEncodeValue(std::string("Bad \xff\xfe bytes \0 and \xc3", 21));
  std::string body = UploadBody(1, "x");
  body.replace(body.find("DPRD0=") + 6, body.find('&') - body.find("DPRD0=") - 6, name);
  const auto answer = client.Post("/VantrelCatch.asp", body, kFormType);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  const auto page = client.Get("/UserCatch.asp?guid=" + answer->body);
  ASSERT_TRUE(page);
  EXPECT_EQ(ValidUtf8(page->body), page->body) << "no invalid byte and no NUL in the page";
  EXPECT_NE(page->body.find("Bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"), std::string::npos);
}

}  // namespace
}  // namespace vantrel
