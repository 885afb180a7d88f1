/*
 * Runs UploadExchange against local servers to pin down exactly what an upload sends, what it
 * accepts back and when it gives up. Well-behaved answers come from TestServer; malformed, slow,
 * reset, oversized or repeated answers come from RawServer, CountingRawServer or a bare socket
 * thread. ExchangeFixture builds each exchange over settings in a temporary folder and its own
 * QtTransport, with hooks that record failure messages, opened addresses and the outcome, and
 * Finish spins a Qt event loop until the outcome arrives. Each test then compares the request
 * body, the saved GUID and credentials, the opened results address and the failure list with what
 * its scenario should produce.
 */
#include "client/upload_exchange.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <thread>

#include "qt/qt_transport.h"
#include "loopback_servers.h"
#include "qt/temp_settings.h"

namespace vantrel {
namespace {

using test::TestServer;

// A raw socket that accepts one connection, reads the request and answers
// with `reply` verbatim, then closes: for answers no well-behaved server sends.
class RawServer {
 public:
  // `drip_ms` sends the reply a byte at a time with that pause; `reset`
  // closes with a TCP reset instead of an orderly close.
  explicit RawServer(std::string reply, int hold_ms = 0, int drip_ms = 0, bool reset = false)
      : reply_(std::move(reply)) {
    // A backlog of one: this server handles a single connection.
    const auto listener = test::ListenOnLoopback(1);
    fd_ = listener.fd;
    port_ = listener.port;
    // The thread captures this, so the destructor must join it before the members go away.
    thread_ = std::thread([this, hold_ms, drip_ms, reset] {
      // Blocks until a client connects or the destructor shuts the listener down; in the second
      // case accept fails and the thread ends without replying.
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      timeval timeout{2, 0};
      // A two-second receive timeout keeps a client that never sends from holding the thread.
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
      char buffer[65536];
      // The request is read once and discarded; only the reply matters to these tests.
      recv(client, buffer, sizeof(buffer), 0);
      if (drip_ms == 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the test process.
        send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      } else {
        // One byte per pause: 100 bytes at 50 ms spread the reply over five seconds, and stop_
        // lets the destructor cut the drip short.
        for (std::size_t i = 0; i < reply_.size() && !stop_; ++i) {
          send(client, reply_.data() + i, 1, MSG_NOSIGNAL);
          usleep(static_cast<useconds_t>(drip_ms) * 1000);
        }
      }
      // Keeps the connection open for hold_ms in 10 ms steps, again ending early once stop_ is
      // set.
      for (int waited = 0; waited < hold_ms && !stop_; waited += 10) usleep(10'000);
      if (reset) {
        // SO_LINGER switched on with a zero timeout makes the close below abort the connection
        // with a reset instead of the usual orderly close.
        linger abort_close{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &abort_close, sizeof(abort_close));
      }
      close(client);
    });
  }
  ~RawServer() {
    stop_ = true;
    // Shutting the listener down wakes an accept that is still waiting because no client ever
    // came, so join can return.
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  [[nodiscard]] std::string Site() const { return test::LoopbackSite(port_); }
  [[nodiscard]] int Port() const { return port_; }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it while the worker thread reads it.
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

constexpr const char* kGuidA = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kGuidB = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

struct ExchangeFixture : testing::Test {
  test::TempDir dir;
  SavedSettings settings = test::SettingsIn(dir);
  // Passed to every exchange; tests read it to see which GUID the exchange ended with.
  std::string install_guid;
  std::vector<std::string> failures;
  std::vector<std::string> opened;
  std::vector<std::unique_ptr<QtTransport>> transports;  // outlive the exchanges
  // Set by the completion hook; Finish resets it, so it stays empty until an exchange finishes.
  std::optional<bool> result;
  // Points at Finish's loop only while that loop runs, so a completion outside Finish just records
  // the result.
  QEventLoop* waiting = nullptr;

  std::unique_ptr<UploadExchange> Make(const std::string& site) {
    // Hooks in order: failure messages, a hook left empty, the address opener that records and
    // reports success, and the completion callback that stores the outcome and stops Finish's
    // loop.
    UploadExchange::Hooks hooks{[this](std::string_view m) { failures.emplace_back(m); }, [] {},
                                [this](const std::string& url) {
                                  opened.push_back(url);
                                  return true;
                                },
                                [this](bool completed) {
                                  result = completed;
                                  if (waiting != nullptr) waiting->quit();
                                }};
    transports.push_back(std::make_unique<QtTransport>());
    // The same site serves as both the plain and the secure address.
    return std::make_unique<UploadExchange>(settings, ServiceAddresses{site, site}, *transports.back(), hooks,
                                            install_guid);
  }

  // Runs the event loop until the exchange ends, at most 10 s.
  std::optional<bool> Finish(UploadExchange&) {
    QEventLoop loop;
    // Cleared first so that an outcome left by an earlier exchange is not mistaken for this one.
    result.reset();
    waiting = &loop;
    // If the hook never fires, the timer quits the loop after 10 s and Finish returns an empty
    // optional, which fails the callers' equality checks.
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    waiting = nullptr;
    return result;
  }

  static std::string WorkedList() {
    // VANTREL_FIXTURES is a path given at build time; only the first line of the expected file is
    // used as the hardware list.
    std::ifstream in(std::string(VANTREL_FIXTURES) + "/encoding_example.expected");
    std::string line;
    std::getline(in, line);
    return line;
  }
};

TEST_F(ExchangeFixture, WorkedExampleIsSentByteForByteAndTheAnswerSaved) {
  std::string body;
  std::string content_type;
  TestServer server([&](const httplib::Request& request, httplib::Response& response) {
    body = request.body;
    content_type = request.get_header_value("Content-Type");
    response.set_content(kGuidA, "text/plain");
  });
  auto exchange = Make(server.Site());
  // Default member details and no saved GUID: the body ends with an empty guid, login=false and
  // empty username and password.
  exchange->TransmitHardwareList({WorkedList()}, {});
  ASSERT_EQ(Finish(*exchange), true);
  EXPECT_EQ(body,
            "DPRD0=Fast+Ethernet+Adapter&DC0=Example+Networks&DV0=1234&DP0=5678&DVR0=2.1.0.5&DD0=6-21-2004&DCLS0=NET"
            "&DF0=Network+adapters&DT0=PCI&DPRD1=Wireless+Receiver&DC1=(Standard+USB+Host+Controller)&DV1=0ABC"
            "&DP1=1DEF&DVR1=5.1.2600.0&DD1=7-1-2001&DCLS1=USB&DF1=Universal+Serial+Bus+controllers&DT1=USB"
            "&DriverCount=1&OS=5.1.2600&z-index=&guid=&AppVersion=5.3.0.0&login=false&username=&password=");
  EXPECT_EQ(content_type, "application/x-www-form-urlencoded; charset=UTF-8");
  // The answer lands in three places: the saved settings, install_guid, and the results address
  // opened afterwards.
  EXPECT_EQ(settings.LoadInstallGuid(), kGuidA);
  EXPECT_EQ(install_guid, kGuidA);
  EXPECT_EQ(opened, std::vector<std::string>{server.Site() + "/UserCatch.asp?guid=" + kGuidA +
                                             "&AppVersion=5.3.0.0&z-index=1"});
}

TEST_F(ExchangeFixture, MemberCredentialsAreSentAndSavedAsTyped) {
  std::string body;
  TestServer server([&](const httplib::Request& request, httplib::Response& response) {
    body = request.body;
    response.set_content(kGuidB, "text/plain");
  });
  settings.SaveInstallGuid("{OLD}");
  auto exchange = Make(server.Site());
  // Member details are on; the saved {OLD} GUID goes out in the body, and the server's new GUID
  // replaces it.
  exchange->TransmitHardwareList({"&DriverCount=-1&OS=."}, {true, "my name", "p+w&x=y"});
  ASSERT_EQ(Finish(*exchange), true);
  // Form-encoded: a "+", "&" or "=" typed by the member arrives as typed.
  EXPECT_TRUE(body.ends_with("&guid={OLD}&AppVersion=5.3.0.0&login=true&username=my+name&password=p%2Bw%26x%3Dy"))
      << body;
  // Saved exactly as typed, not in the encoded form that was sent.
  EXPECT_EQ(settings.LoadSavedUserName(), "my name");
  EXPECT_EQ(settings.LoadSavedPassword(), "p+w&x=y");
}

TEST_F(ExchangeFixture, NonMemberClearsSavedCredentials) {
  settings.SaveUserName("old");
  settings.SavePassword("old");
  TestServer server([](const httplib::Request&, httplib::Response& response) { response.set_content(kGuidA, "text/plain"); });
  auto exchange = Make(server.Site());
  // With login false the typed name and password are ignored and the saved ones are cleared.
  exchange->TransmitHardwareList({"&DriverCount=-1&OS=."}, {false, "ignored", "ignored"});
  ASSERT_EQ(Finish(*exchange), true);
  EXPECT_EQ(settings.LoadSavedUserName(), "");
  EXPECT_EQ(settings.LoadSavedPassword(), "");
}

TEST_F(ExchangeFixture, SurroundingBlanksAndLineEndsAreTrimmed) {
  TestServer server([](const httplib::Request&, httplib::Response& response) {
    // A space and a tab before the GUID and CR LF after it are removed before it is checked and
    // saved.
    response.set_content(std::string(" \t") + kGuidA + "\r\n", "text/plain");
  });
  auto exchange = Make(server.Site());
  exchange->TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
  ASSERT_EQ(Finish(*exchange), true);
  EXPECT_EQ(settings.LoadInstallGuid(), kGuidA);
  EXPECT_EQ(opened.at(0), server.Site() + "/UserCatch.asp?guid=" + kGuidA + "&AppVersion=5.3.0.0&z-index=1");
}

TEST_F(ExchangeFixture, AnEmptyAnswerIsAnEmptyGuid) {
  settings.SaveInstallGuid(kGuidB);
  // An empty answer is accepted: it overwrites the saved GUID, and the results address carries
  // guid= with nothing after it.
  TestServer server([](const httplib::Request&, httplib::Response& response) { response.set_content("", "text/plain"); });
  auto exchange = Make(server.Site());
  exchange->TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
  ASSERT_EQ(Finish(*exchange), true);
  EXPECT_EQ(settings.LoadInstallGuid(), "");
  EXPECT_EQ(opened.at(0), server.Site() + "/UserCatch.asp?guid=&AppVersion=5.3.0.0&z-index=1");
}

TEST_F(ExchangeFixture, FailedTransfersKeepTheGuidAndShowTheMessage) {
  settings.SaveInstallGuid("{KEEP}");
  auto expect_failure = [&](const std::string& site, const char* what) {
    failures.clear();
    opened.clear();
    auto exchange = Make(site);
    // 500 ms keeps the slow cases short: the silent server holds for 3000 ms, and the drip needs
    // 100 x 50 ms = 5 s even though no single gap exceeds 50 ms, so the limit covers the whole
    // transfer.
    exchange->SetTransferTimeout(std::chrono::milliseconds(500));
    exchange->TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
    EXPECT_EQ(Finish(*exchange), false) << what;
    // Each failing case yields exactly this one message, opens nothing and leaves both the saved
    // and the in-memory GUID at {KEEP}.
    EXPECT_EQ(failures, std::vector<std::string>{"Transmission Failed. Please Run Vantrel Again."}) << what;
    EXPECT_TRUE(opened.empty()) << what;
    EXPECT_EQ(settings.LoadInstallGuid(), "{KEEP}") << what;
    EXPECT_EQ(install_guid, "{KEEP}") << what;
  };
  {
    TestServer server([](const httplib::Request&, httplib::Response& response) {
      response.status = 500;
      response.set_content("<html>error page</html>", "text/html");
    });
    expect_failure(server.Site(), "HTTP 500");
  }
  {
    // The header promises 100 bytes, but only 4 arrive before the orderly close.
    RawServer closing("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{ABC");
    expect_failure(closing.Site(), "closed mid-answer");
  }
  {
    RawServer silent("", 3000);
    expect_failure(silent.Site(), "no answer within the time limit");
  }
  {
    RawServer drip("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'g'), 0, 50);
    expect_failure(drip.Site(), "an answer dripping in past the time limit");
  }
  {
    RawServer reset("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{AB", 0, 0, true);
    expect_failure(reset.Site(), "connection reset mid-answer");
  }
  {
    // A complete, well-formed answer that is simply far longer than a GUID.
    RawServer huge("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + std::string(200000, 'x'));
    expect_failure(huge.Site(), "an answer far too long for a GUID");
  }
  int unused_port = 0;
  {
    // The probe binds a loopback port and releases it when this block ends, so the last case aims
    // at a port left without its server.
    RawServer probe("");
    unused_port = probe.Port();
  }
  expect_failure("http://127.0.0.1:" + std::to_string(unused_port), "nothing listening");
}

// An answer that is not a GUID would be sent back with every later upload and
// end in the results address: it fails the transfer and the old GUID stays.
TEST_F(ExchangeFixture, PoisonousAnswersKeepTheOldGuid) {
  settings.SaveInstallGuid(kGuidB);
  // Each arrives as a valid HTTP answer; its content is what must be refused: an embedded NUL, a
  // line break followed by a header, URL separators, a script scheme, bytes outside printable
  // ASCII, an HTML page and two long runs of letters.
  for (const std::string& answer :
       {std::string("{AB\0CD}", 7), std::string("{ABCD}\r\nSet-Cookie: x"), std::string("AB&guid=CD"),
        std::string("AB#frag"), std::string("javascript:alert(1)"), std::string("G\xff\xfe\x80"),
        std::string("<html>Sign in to the hotel network</html>"), std::string(65, 'A'), std::string(3000, 'a')}) {
    // The server captures this iteration's answer by reference and is destroyed before the next
    // iteration begins.
    TestServer server([&](const httplib::Request&, httplib::Response& response) { response.set_content(answer, "text/plain"); });
    failures.clear();
    auto exchange = Make(server.Site());
    exchange->TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
    EXPECT_EQ(Finish(*exchange), false) << answer;
    // Exactly one failure message for each refused answer.
    EXPECT_EQ(failures.size(), 1u) << answer;
    EXPECT_EQ(install_guid, kGuidB) << answer;
    EXPECT_EQ(settings.LoadInstallGuid(), kGuidB) << answer;
  }
  EXPECT_TRUE(opened.empty());
}

TEST_F(ExchangeFixture, NewRunCancelsThePendingRequest) {
  RawServer silent("", 3000);
  TestServer good([](const httplib::Request&, httplib::Response& response) { response.set_content(kGuidA, "text/plain"); });
  auto slow = Make(silent.Site());
  slow->TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
  EXPECT_TRUE(slow->Pending());
  // The second call while the first is pending replaces it: the replaced request must end
  // silently, and the exchange is pending again with the new one.
  slow->TransmitHardwareList({"&DriverCount=-1&OS=."}, {});  // same exchange, same silent site
  EXPECT_TRUE(slow->Pending());
  auto fast = Make(good.Site());
  fast->TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
  EXPECT_EQ(Finish(*fast), true);
  EXPECT_TRUE(failures.empty()) << "the cancelled request reports nothing";
  // Only fast saved a GUID; slow's requests to the silent server never completed during the test.
  EXPECT_EQ(settings.LoadInstallGuid(), kGuidA);
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // Keeps the previous value, if any, so the destructor can restore it, or unset a variable that
  // did not exist before.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Kept as the pointer given; the callers pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A proxy that answers by itself, so the test sees whether the request went through it.
struct ProxyCase {
  const char* label;
  bool set_proxy;
  const char* no_proxy;
  bool expect_proxied;
};

class ProxyTest : public ExchangeFixture, public testing::WithParamInterface<ProxyCase> {};

TEST_P(ProxyTest, UploadFollowsTheProxyVariables) {
  // The saved GUID tells the routes apart: {A1} can only come from the proxy, {D1} only from the
  // direct server.
  RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\n{A1}");  // "A1": via the proxy
  TestServer direct([](const httplib::Request&, httplib::Response& response) { response.set_content("{D1}", "text/plain"); });
  const std::string proxy_address = proxy.Site();
  // An empty http_proxy when the case sets no proxy, which the proxy rules read as no proxy at
  // all; both variables are set before the exchange is made and restored when the test ends.
  ScopedEnv http_proxy("http_proxy", GetParam().set_proxy ? proxy_address.c_str() : "");
  ScopedEnv no_proxy("no_proxy", GetParam().no_proxy);
  auto exchange = Make(direct.Site());
  exchange->SetTransferTimeout(std::chrono::milliseconds(5000));
  exchange->TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
  ASSERT_EQ(Finish(*exchange), true);
  EXPECT_EQ(settings.LoadInstallGuid(), GetParam().expect_proxied ? "{A1}" : "{D1}");
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyTest,
                         testing::Values(ProxyCase{"through_the_proxy", true, "", true},
                                         ProxyCase{"empty_variable_means_none", false, "", false},
                                         ProxyCase{"no_proxy_skips_it", true, "127.0.0.1", false}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// Accepts connections for a while, reads each request and answers with
// `reply`, counting the requests: for peers that misbehave on purpose.
class CountingRawServer {
 public:
  explicit CountingRawServer(std::string reply) : reply_(std::move(reply)) {
    // A backlog of eight lets repeated connections queue while one is being served.
    const auto listener = test::ListenOnLoopback(8);
    fd_ = listener.fd;
    port_ = listener.port;
    thread_ = std::thread([this] {
      // At most ten connections are served before the thread ends by itself.
      for (int accepted = 0; accepted < 10 && !stop_; ++accepted) {  // bounded
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
          // An idle poll is undone here, so only real connections count towards the ten, while
          // stop_ is still checked every 100 ms.
          --accepted;
          continue;
        }
        const int client = accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        timeval timeout{2, 0};
        setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        char buffer[65536];
        // Only connections that delivered request bytes are counted.
        if (recv(client, buffer, sizeof(buffer), 0) > 0) ++requests;
        send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
        close(client);
      }
    });
  }
  ~CountingRawServer() {
    // No shutdown is needed here: the worker notices stop_ within one 100 ms poll.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  [[nodiscard]] std::string Site() const { return test::LoopbackSite(port_); }
  std::atomic<int> requests = 0;

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

TEST_F(ExchangeFixture, AnAnswerWithoutAStatusLineIsNeverSentAgain) {
  settings.SaveInstallGuid(kGuidB);
  // An empty reply, text without a status line and a bare protocol name must each fail after a
  // single request, with no second attempt.
  for (const char* reply : {"", "garbage without a status line\r\n\r\n", "HTTP/1.1"}) {
    CountingRawServer server(reply);
    auto exchange = Make(server.Site());
    exchange->SetTransferTimeout(std::chrono::milliseconds(3000));
    exchange->TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
    EXPECT_EQ(Finish(*exchange), false) << reply;
    EXPECT_EQ(server.requests, 1) << "one POST, never repeated: " << reply;
  }
  EXPECT_EQ(settings.LoadInstallGuid(), kGuidB);
}

// A redirect is a failed transfer, wherever it points: the body (and a
// member's password) is never posted a second time, to another server or not.
TEST_F(ExchangeFixture, RedirectsAreRefusedAndNothingIsSentThere) {
  settings.SaveInstallGuid(kGuidB);
  // Counts requests reaching the redirect target; it must stay zero across all five redirect
  // codes.
  std::atomic<int> reached = 0;
  TestServer elsewhere([&](const httplib::Request&, httplib::Response& response) {
    ++reached;
    response.set_content(kGuidA, "text/plain");
  });
  for (const int status : {301, 302, 303, 307, 308}) {
    // Each code points Location at elsewhere while the body being redirected holds the member's
    // password.
    TestServer redirecting([&](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_header("Location", elsewhere.Site() + "/VantrelCatch.asp");
    });
    failures.clear();
    auto exchange = Make(redirecting.Site());
    exchange->TransmitHardwareList({"&DriverCount=-1&OS=."}, {true, "me", "secret"});
    EXPECT_EQ(Finish(*exchange), false) << status;
    EXPECT_EQ(failures, std::vector<std::string>{"Transmission Failed. Please Run Vantrel Again."}) << status;
  }
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(settings.LoadInstallGuid(), kGuidB);
  EXPECT_TRUE(opened.empty());
}

// A huge answer is cut off at the limit, not read whole first: the peer
// cannot hand over more than a little past it before the client hangs up.
TEST_F(ExchangeFixture, AnAnswerPastTheLimitIsCutOffNotBuffered) {
  // 100 << 20 is 100 MiB, the most the peer will try to send; the final check allows under 16 MiB.
  constexpr std::size_t kHuge = 100u << 20;
  std::atomic<std::size_t> sent = 0;
  const auto listener = test::ListenOnLoopback(1);
  const int fd = listener.fd;
  std::thread peer([&] {
    const int client = accept(fd, nullptr, nullptr);
    char request[65536];
    recv(client, request, sizeof(request), 0);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";  // no length: until closed
    send(client, head.data(), head.size(), MSG_NOSIGNAL);
    const std::string block(64 * 1024, 'A');
    timeval timeout{5, 0};
    // A five-second send timeout stops the peer once the client stops reading and the socket
    // buffers fill, so the thread cannot hang.
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    while (sent < kHuge) {
      const ssize_t n = send(client, block.data(), block.size(), MSG_NOSIGNAL);
      // An error or timeout ends the loop; once the client has hung up, sends fail, and
      // MSG_NOSIGNAL keeps SIGPIPE away.
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    close(client);
  });
  auto exchange = Make(test::LoopbackSite(listener.port));
  exchange->TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
  EXPECT_EQ(Finish(*exchange), false);
  // Joined only after Finish, because the peer keeps sending until the client has given up.
  peer.join();
  close(fd);
  EXPECT_LT(sent, std::size_t{16} << 20) << "the client stopped reading near the limit";
}

TEST_F(ExchangeFixture, APasswordIsNeverSentInTheClear) {
  std::atomic<int> reached = 0;
  TestServer server([&](const httplib::Request&, httplib::Response& response) {
    ++reached;
    response.set_content(kGuidA, "text/plain");
  });
  // Plain HTTP to another machine (a documentation address): refused before any connection.
  auto exchange = Make("http://192.0.2.10:8080");
  exchange->TransmitHardwareList({"&DriverCount=-1&OS=."}, {true, "me", "secret"});
  // The refusal happens inside the call: nothing is pending, one failure names the refused
  // address, and no password is saved.
  EXPECT_FALSE(exchange->Pending()) << "nothing sent";
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("http://192.0.2.10:8080"), std::string::npos) << failures[0];
  EXPECT_EQ(settings.LoadSavedPassword(), "") << "nothing saved either";
  // Without the member option the upload goes; to this machine, with it too.
  auto anonymous = Make("http://192.0.2.10:8080");
  // Without login the same plain address is accepted and a request starts.
  anonymous->TransmitHardwareList({"&DriverCount=-1&OS=."}, {false, "", ""});
  EXPECT_TRUE(anonymous->Pending());
  auto local = Make(server.Site());
  // The loopback server still receives member credentials over plain HTTP.
  local->TransmitHardwareList({"&DriverCount=-1&OS=."}, {true, "me", "secret"});
  EXPECT_EQ(Finish(*local), true);
  EXPECT_EQ(reached, 1);
}

}  // namespace
}  // namespace vantrel

