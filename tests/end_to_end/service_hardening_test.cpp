// The stand-in service against peers that try to exhaust or confuse it: the
// real program on 127.0.0.1, talked to over raw sockets.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <memory>
#include <thread>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "end_to_end/raw_peer.h"
#include "end_to_end/service_process.h"
#include "protocol/form_encoding.h"
#include "real_hives.h"
#include "http/service_limits.h"
#include "text/unicode.h"

namespace vantrel {
namespace {

using test::Peer;
using test::StatusOf;

constexpr const char* kFormType = "application/x-www-form-urlencoded; charset=UTF-8";

// The service's peak resident memory in KiB.
long PeakMemoryKb(pid_t pid) {
  // VmHWM in /proc/<pid>/status is the resident high-water mark in kB; -1 when the line is missing
  // or the file cannot be read.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // atol skips the spaces after the colon and stops at the " kB" unit.
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// An upload of `devices` devices whose names hold what a form must encode.
std::string UploadBody(int devices, const std::string& name_prefix) {
  std::string body;
  for (int d = 0; d < devices; ++d) {
    const std::string n = std::to_string(d);
    // Each name gets the device number, so rows can be told apart on the results page.
    const std::string name = FormEncodeValue(name_prefix + " #" + n);
    if (d > 0) body += "&";
    body += "DPRD" + n + "=" + name + "&DC" + n + "=Maker+%26+Sons&DV" + n + "=8086&DP" + n + "=10" + n +
            "&DVR" + n + "=10.0.19041." + n + "&DD" + n + "=6-21-2006&DCLS" + n + "=NET&DF" + n +
            "=Network+adapters&DT" + n + "=PCI";
  }
  // Any space left in the body becomes +, the form encoding of a space.
  for (char& c : body) c = c == ' ' ? '+' : c;
  // DriverCount is the highest device index, devices − 1: 150 devices give DriverCount=149; the
  // guid is empty, so each post is a new install.
  return body + "&DriverCount=" + std::to_string(devices - 1) +
         "&OS=10.0.19045&z-index=&guid=&AppVersion=5.3.0.0&login=false&username=&password=";
}

// Each test gets its own temporary folder and a service on a database file in it; `dir` is
// declared first, so it exists before the service starts and is removed only after it stops.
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
  // The name holds &, =, % and +, all of which form encoding must escape; 150 devices make a body
  // of more than 24 KiB.
  const std::string body = UploadBody(150, "Intel(R) Gigabit Network Adapter & Co = 100% + more");
  ASSERT_GT(body.size(), 3 * 8192u) << "far past the 8 KiB limit that form bodies once had";
  auto client = Client();
  const auto answer = client.Post("/VantrelCatch.asp", body, kFormType);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  const auto page = client.Get("/UserCatch.asp?guid=" + answer->body);
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("150 devices"), std::string::npos);
  // The page escapes & as &amp; but shows every other character as uploaded, down to the last
  // device, #149.
  EXPECT_NE(page->body.find("<th scope=\"row\">Intel(R) Gigabit Network Adapter &amp; Co = 100% + more #149<br>"),
            std::string::npos)
      << "every device, its name as the machine gave it";
  EXPECT_NE(page->body.find(" · Maker &amp; Sons</span>"), std::string::npos);
}

TEST_F(HardeningFixture, CompressedBodiesAreRefusedNotInflated) {
  Peer peer(service.Port());
  // A 1 MiB body claimed to be gzip; the answer must be 415, the content encoding refused.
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
    // 200 short header lines, expected to pass the service's limit on their number.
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
    // Up to 60 rounds of 100,000 lines (600 KB each); Send turns false once the service has
    // answered and hung up, ending the loop early.
    for (int round = 0; round < 60 && peer.Send(lines); ++round) {
    }
    EXPECT_EQ(StatusOf(peer.ReadAll()), 431);
  }
  ExpectServing();
  // A peak under 256 MiB shows the lines were not all held in memory.
  EXPECT_LT(PeakMemoryKb(service.Pid()), 256 * 1024);
}

TEST_F(HardeningFixture, SlowClientsDoNotKeepOthersWaiting) {
  std::vector<std::unique_ptr<Peer>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<Peer>(service.Port()));
    ASSERT_TRUE(slow.back()->Connected());
    // Each head stops in the middle of a header name, so the service holds 100 unfinished
    // requests.
    slow.back()->Send("POST /VantrelCatch.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Le");  // and then nothing more
  }
  const auto start = std::chrono::steady_clock::now();
  ExpectServing();
  // Under 5 s, an ordinary upload does not wait for the slow peers to time out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
      << "answered while 100 slow peers are connected, not after them";
  EXPECT_LT(PeakMemoryKb(service.Pid()), 256 * 1024);
}

TEST_F(HardeningFixture, ChunkedBodiesOverTheLimitGet413) {
  Peer peer(service.Port());
  peer.Send("POST /VantrelCatch.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(kFormType) +
            "\r\nTransfer-Encoding: chunked\r\n\r\n");
  // Chunk size 100000 in hex is 1 MiB; twelve are sent unless the service hangs up sooner.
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
  // 1000 single-byte ranges; honouring them would yield a multipart answer far larger than 4 KiB.
  for (int i = 1; i < 1000; ++i) ranges += "," + std::to_string(i) + "-" + std::to_string(i);
  peer.Send("GET /Join.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + ranges + "\r\n\r\n");
  const std::string response = peer.ReadAll();
  EXPECT_EQ(StatusOf(response), 200);
  EXPECT_EQ(response.find("multipart"), std::string::npos);
  EXPECT_LT(response.size(), 4096u);
}

TEST_F(HardeningFixture, PagesAreValidUtf8WhateverWasUploaded) {
  auto client = Client();
  // The explicit length of 21 keeps the NUL and the bytes after it, which a C string would cut at
  // the NUL.
  const std::string name = FormEncodeValue(std::string("Bad \xff\xfe bytes \0 and \xc3", 21));
  std::string body = UploadBody(1, "x");
  // Replaces the value of DPRD0, up to the first &, with the encoded name.
  body.replace(body.find("DPRD0=") + 6, body.find('&') - body.find("DPRD0=") - 6, name);
  const auto answer = client.Post("/VantrelCatch.asp", body, kFormType);
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->status, 200) << answer->body;
  const auto page = client.Get("/UserCatch.asp?guid=" + answer->body);
  ASSERT_TRUE(page);
  // ValidUtf8 returns the page unchanged only when it had nothing to replace.
  EXPECT_EQ(ValidUtf8(page->body), page->body) << "no invalid byte and no NUL in the page";
  EXPECT_NE(page->body.find("Bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"), std::string::npos);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

using test::Peer;

// Peers that hold the service's connections, threads or memory, each
// against a service of its own while ordinary clients keep coming.
struct HostilePeers : testing::Test {
  // Each test launches its own service in this folder, some with launch options of their own.
  test::TempDir dir;

  // Longer timeouts than HardeningFixture's, as hostile peers load the service while these run.
  static void ExpectServing(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10);
    client.set_read_timeout(30);
    const auto answer = client.Post("/VantrelCatch.asp", UploadBody(1, "Probe"), kFormType);
    ASSERT_TRUE(answer) << "an ordinary upload got no answer";
    EXPECT_EQ(answer->status, 200);
    const auto page = client.Get("/Join.asp");
    ASSERT_TRUE(page) << "an ordinary page got no answer";
    EXPECT_EQ(page->status, 200);
  }
};

TEST_F(HostilePeers, ReadersThatDoNotReadHoldNobodyUp) {
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db");
  httplib::Client client("127.0.0.1", service.Port());
  client.set_read_timeout(60);
  // 20,000 devices make a results page of several MB; the 60 s read timeout covers the upload
  // itself.
  const auto big = client.Post("/VantrelCatch.asp", UploadBody(20'000, "A device with a rather long name"), kFormType);
  ASSERT_TRUE(big);
  ASSERT_EQ(big->status, 200);
  std::vector<std::unique_ptr<Peer>> readers;
  for (int i = 0; i < 8; ++i) {
    readers.push_back(std::make_unique<Peer>(service.Port()));
    // A results page of several MB that nobody reads.
    readers.back()->Send("GET /UserCatch.asp?guid=" + big->body + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  // Three rounds of an upload and a page while eight readers leave their pages unread in the
  // socket buffers.
  for (int round = 0; round < 3; ++round) ExpectServing(service.Port());
}

TEST_F(HostilePeers, OneByteChunksHoldNobodyUp) {
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db");
  std::atomic<bool> done = false;
  // Sends 1000 one-byte chunks per round until `done` is set, Send fails or 3000 rounds pass; the
  // jthread joins at scope end, after `done` is set.
  std::jthread trickler([&] {
    Peer peer(service.Port());
    peer.Send("POST /VantrelCatch.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(kFormType) +
              "\r\nTransfer-Encoding: chunked\r\n\r\n");
    std::string chunks;
    for (int i = 0; i < 1000; ++i) chunks += "1\r\na\r\n";
    for (int round = 0; round < 3000 && !done && peer.Send(chunks); ++round) {  // up to 3 MB of body
    }
  });
  for (int round = 0; round < 5; ++round) ExpectServing(service.Port());
  // Stops the trickler before the jthread's destructor joins it.
  done = true;
}

TEST_F(HostilePeers, IdleSocketsUnderALowOpenFileLimit) {
  rlimit own{};
  getrlimit(RLIMIT_NOFILE, &own);
  // This process needs room for 1000 sockets of its own; skipped where the hard open-file limit is
  // below 2200.
  if (own.rlim_max < 2200) GTEST_SKIP() << "the hard open-file limit here is " << own.rlim_max;
  const rlimit raised{own.rlim_max, own.rlim_max};
  // Raises this process's soft limit to its hard one, so the test's own sockets fit.
  setrlimit(RLIMIT_NOFILE, &raised);

  test::ServiceLaunch launch;
  // The service starts with a soft limit of 1024, which the check below expects it to raise to the
  // hard one.
  launch.soft_open_files = 1024;
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db", {}, launch);
  // From ten addresses: one address alone is held to its cap.
  std::vector<std::unique_ptr<Peer>> idle;
  for (int i = 0; i < 1000; ++i) {
    const std::string from = "127.0.0." + std::to_string(2 + i % 10);
    idle.push_back(std::make_unique<Peer>(service.Port(), from.c_str()));
    ASSERT_TRUE(idle.back()->Connected());
  }
  for (int round = 0; round < 3; ++round) ExpectServing(service.Port());
  std::ifstream limits("/proc/" + std::to_string(service.Pid()) + "/limits");
  const std::string text{std::istreambuf_iterator<char>(limits), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("Max open files            " + std::to_string(own.rlim_max)), std::string::npos)
      << "the soft limit was raised to the hard one:\n" << text;
  // Restores the limits this process had before the test.
  setrlimit(RLIMIT_NOFILE, &own);
}

// Heads sent a byte at a time from one address: that address is held to its
// cap, everyone else is served, and every head still open at its deadline is cut.
TEST_F(HostilePeers, DrippingHeadsKeepNobodyOutAndEndAtTheirDeadline) {
  test::ServiceLaunch launch;
  // At most 16 connections per address.
  launch.more = {"--max-connections-per-address", "16"};
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db", {}, launch);
  std::vector<std::unique_ptr<Peer>> drips;
  for (int i = 0; i < 200; ++i) {
    drips.push_back(std::make_unique<Peer>(service.Port(), "127.0.0.2"));
    // Each head stops inside a header value, so the service keeps waiting for the rest.
    drips.back()->Send("GET /Join.asp HTTP/1.1\r\nX-Drip: ");
  }
  ExpectServing(service.Port());
  // Each byte would restart an idle timeout; the head's deadline stands.
  std::size_t open = drips.size();
  // Once a second for up to 25 s, each drip the service has not closed sends one more byte; `open`
  // counts those still taking bytes.
  for (int second = 0; second < 25 && open > 0; ++second) {
    open = static_cast<std::size_t>(std::ranges::count_if(drips, [](const auto& drip) {
      // A zero wait makes ClosedByService a poll and peek that does not block.
      return !drip->ClosedByService(std::chrono::milliseconds(0)) && drip->Send("a");
    }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_EQ(open, 0u) << "heads still open 25 s after they began";
  ExpectServing(service.Port());
}

// One address may create only so many installs an hour; a proxy of the
// operator's names its clients, anyone else's word for it is ignored.
TEST_F(HostilePeers, NewInstallsAreCountedPerClientAddress) {
  test::ServiceLaunch launch;
  launch.more = {"--new-installs-per-hour", "2", "--trusted-proxy", "127.0.0.3"};
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db", {}, launch);
  // `guid` fills the guid field; a non-empty one names an existing install, which the limit does
  // not count.
  const auto upload = [&](const char* from, const std::string& forwarded, const std::string& guid = "") {
    std::string body = UploadBody(1, "Probe");
    body.replace(body.find("guid="), 5, "guid=" + guid);
    Peer peer(service.Port(), from);
    peer.Send("POST /VantrelCatch.asp HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " +
              std::string(kFormType) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
              (forwarded.empty() ? "" : "X-Forwarded-For: " + forwarded + "\r\n") + "\r\n" + body);
    return peer.ReadAll(std::chrono::seconds(10));
  };
  const std::string first = upload("127.0.0.1", "");
  ASSERT_EQ(StatusOf(first), 200) << first;
  // The body of a 200 is the new install's GUID.
  const std::string guid = first.substr(first.find("\r\n\r\n") + 4);
  EXPECT_EQ(StatusOf(upload("127.0.0.1", "")), 200);
  const std::string refused = upload("127.0.0.1", "");
  EXPECT_EQ(StatusOf(refused), 429);
  // The refusal tells the client to retry in 1800 s.
  EXPECT_NE(refused.find("Retry-After: 1800"), std::string::npos) << refused;
  EXPECT_EQ(StatusOf(upload("127.0.0.1", "", guid)), 200) << "a known install uploads again";
  EXPECT_EQ(StatusOf(upload("127.0.0.1", "192.0.2.1")), 429) << "no proxy of ours: its header is not believed";
  EXPECT_EQ(StatusOf(upload("127.0.0.2", "")), 200) << "another address";

  const struct {
    const char* forwarded;
    int status;
  } through_proxy[] = {{"192.0.2.1", 200}, {"192.0.2.1", 200}, {"192.0.2.1", 429},
                       {"198.51.100.7, 192.0.2.2", 200}, {"not an address", 200}, {"not an address", 200},
                       {"", 429}};
  for (const auto& row : through_proxy) {
    EXPECT_EQ(StatusOf(upload("127.0.0.3", row.forwarded)), row.status) << row.forwarded;
  }
}

// Downloads past what the open-file limit allows are told to come back, never
// that their package changed, never an internal error.
TEST_F(HostilePeers, DownloadsPastTheOpenFileLimitAreToldToComeBack) {
  const auto package = dir.Path() / "catalogue" / "netkvm";
  // A package folder with an INF copied from the test data and a 3 MiB driver file to download.
  std::filesystem::create_directories(package / "amd64");
  const std::string inf = "virtio-win_kvm-guest-drivers-windows__NetKVM_netkvm@8bcdda0.inf";
  std::filesystem::copy_file(std::filesystem::path(VANTREL_TEST_DATA) / "inf" / inf, package / inf);
  std::ofstream(package / "amd64" / "netkvm.sys", std::ios::binary) << std::string(3 << 20, '\x5A');
  test::ServiceLaunch launch;
  // Soft and hard open-file limits of 300, below the 240 downloads plus the files they hold open.
  launch.soft_open_files = launch.hard_open_files = 300;
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db", dir.Path() / "catalogue", launch);

  httplib::Client client("127.0.0.1", service.Port());
  // A device with a hardware ID, so that its results can name a download.
  const std::string virtio_nic =
      "DPRD0=Virtio+NIC&DV0=1AF4&DP0=1000&DVR0=0.1&DD0=1-1-2010&DCLS0=NET&DT0=PCI&DriverCount=0&OS=10.0.19045&guid="
      "&DHID0=PCI%5CVEN_1AF4%26DEV_1000%26SUBSYS_00011AF4%26REV_00";
  const auto guid = client.Post("/VantrelCatch.asp", virtio_nic, kFormType);
  ASSERT_TRUE(guid && guid->status == 200);
  const auto json = client.Get("/results.json?guid=" + guid->body);
  ASSERT_TRUE(json);
  // The 36 characters after "/drivers/" in the JSON are taken as the download's name.
  const std::string url = "/drivers/" + json->body.substr(json->body.find("/drivers/") + 9, 36);

  // Readers that take their time hold a socket and a file each.
  std::vector<std::unique_ptr<Peer>> readers;
  for (int i = 0; i < 240; ++i) {
    // Four addresses, 60 readers each, so no address reaches its cap.
    const std::string from = "127.0.0." + std::to_string(2 + i % 4);
    readers.push_back(std::make_unique<Peer>(service.Port(), from.c_str()));
    readers.back()->Send("GET " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }
  std::map<int, int> statuses;
  // ReadSome takes only the first bytes, enough for the status; a reader with no answer in 10 s
  // gives -1 and fails the check below.
  for (const auto& reader : readers) ++statuses[StatusOf(reader->ReadSome(std::chrono::seconds(10)))];
  for (const auto& [status, count] : statuses) {
    EXPECT_TRUE(status == 200 || status == 503) << count << " answered " << status;
  }
}

TEST_F(HostilePeers, EmptyFieldBodiesCostNoMoreThanTheirBytes) {
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db");
  const long before = PeakMemoryKb(service.Pid());
  std::string body;
  while (body.size() + 2 <= service::kMaxBodyBytes) body += "a&";
  std::vector<std::jthread> senders;
  std::atomic<int> refused = 0;
  for (int i = 0; i < 4; ++i) {
    senders.emplace_back([&] {
      httplib::Client client("127.0.0.1", service.Port());
      client.set_read_timeout(60);
      client.set_write_timeout(60);
      const auto answer = client.Post("/VantrelCatch.asp", body, kFormType);
      if (answer && answer->status == 400) ++refused;
    });
  }
  // Clearing the vector joins the four jthreads, so every answer is in before `refused` is read.
  senders.clear();
  // A body of only empty fields has no DriverCount, so each of the four must get 400.
  EXPECT_EQ(refused, 4) << "no DriverCount: each refused";
  ExpectServing(service.Port());
  // Four 8 MiB bodies once took 1.4 GB; the pieces are dropped as they are read.
  EXPECT_LT(PeakMemoryKb(service.Pid()) - before, 200 * 1024);
}

}  // namespace
}  // namespace vantrel
