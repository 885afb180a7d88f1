#include "client/upload_exchange.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <thread>

#include "qt/qt_transport.h"
#include "qt/temp_settings.h"

namespace vantrel {
namespace {

// An HTTP server on a free 127.0.0.1 port that answers as a test says.
class TestServer {
 public:
  explicit TestServer(httplib::Server::Handler handler) {
    server_.Post("/VantrelCatch.asp", std::move(handler));
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~TestServer() {
    server_.stop();
    thread_.join();
  }
  [[nodiscard]] std::string Site() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] int Port() const { return port_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// A raw socket that accepts one connection, reads the request and answers
// with `reply` verbatim, then closes: for answers no well-behaved server sends.
class RawServer {
 public:
  // `drip_ms` sends the reply a byte at a time with that pause; `reset`
  // closes with a TCP reset instead of an orderly close.
  explicit RawServer(std::string reply, int hold_ms = 0, int drip_ms = 0, bool reset = false)
      : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd_, 1);
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, hold_ms, drip_ms, reset] {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      timeval timeout{2, 0};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
      char buffer[65536];
      recv(client, buffer, sizeof(buffer), 0);
      if (drip_ms == 0) {
        send(client, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      } else {
        for (std::size_t i = 0; i < reply_.size() && !stop_; ++i) {
          send(client, reply_.data() + i, 1, MSG_NOSIGNAL);
          usleep(static_cast<useconds_t>(drip_ms) * 1000);
        }
      }
      for (int waited = 0; waited < hold_ms && !stop_; waited += 10) usleep(10'000);
      if (reset) {
        linger abort_close{1, 0};
        setsockopt(client, SOL_SOCKET, SO_LINGER, &abort_close, sizeof(abort_close));
      }
      close(client);
    });
  }
  ~RawServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  [[nodiscard]] std::string Site() const { return "http://127.0.0.1:" + std::to_string(port_); }
  [[nodiscard]] int Port() const { return port_; }

 private:
  std::string reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

struct ExchangeFixture : testing::Test {
  test::TempDir dir;
  SavedSettings settings = test::SettingsIn(dir);
  std::string install_guid;
  std::vector<std::string> failures;
  std::vector<std::string> opened;
  std::vector<std::unique_ptr<QtTransport>> transports;  // outlive the exchanges
  std::optional<bool> result;
  QEventLoop* waiting = nullptr;

  std::unique_ptr<UploadExchange> Make(const std::string& site) {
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
    return std::make_unique<UploadExchange>(settings, ServiceAddresses{site, site}, *transports.back(), hooks,
                                            install_guid);
  }

  // Runs the event loop until the exchange ends, at most 10 s.
  std::optional<bool> Finish(UploadExchange&) {
    QEventLoop loop;
    result.reset();
    waiting = &loop;
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    waiting = nullptr;
    return result;
  }

  static std::string WorkedList() {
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
    response.set_content("G", "text/plain");
  });
  auto exchange = Make(server.Site());
  exchange->TransmitHardwareList(WorkedList(), {});
  ASSERT_EQ(Finish(*exchange), true);
  EXPECT_EQ(body,
            "DPRD0=Fast+Ethernet+Adapter&DC0=Example+Networks&DV0=1234&DP0=5678&DVR0=2.1.0.5&DD0=6-21-2004&DCLS0=NET"
            "&DF0=Network+adapters&DT0=PCI&DPRD1=Wireless+Receiver&DC1=(Standard+USB+Host+Controller)&DV1=0ABC"
            "&DP1=1DEF&DVR1=5.1.2600.0&DD1=7-1-2001&DCLS1=USB&DF1=Universal+Serial+Bus+controllers&DT1=USB"
            "&DriverCount=1&OS=5.1.2600&z-index=&guid=&AppVersion=5.3.0.0&login=false&username=&password=");
  EXPECT_EQ(content_type, "application/x-www-form-urlencoded; charset=UTF-8");
  EXPECT_EQ(settings.LoadInstallGuid(), "G");
  EXPECT_EQ(install_guid, "G");
  EXPECT_EQ(opened, std::vector<std::string>{server.Site() + "/UserCatch.asp?guid=G&AppVersion=5.3.0.0&z-index=1"});
}

TEST_F(ExchangeFixture, MemberCredentialsAreSentAndSavedAsTyped) {
  std::string body;
  TestServer server([&](const httplib::Request& request, httplib::Response& response) {
    body = request.body;
    response.set_content("{GUID}", "text/plain");
  });
  settings.SaveInstallGuid("{OLD}");
  auto exchange = Make(server.Site());
  exchange->TransmitHardwareList("&DriverCount=-1&OS=.", {true, "my name", "p+w&x=y"});
  ASSERT_EQ(Finish(*exchange), true);
  EXPECT_TRUE(body.ends_with("&guid={OLD}&AppVersion=5.3.0.0&login=true&username=my+name&password=p+w&x=y")) << body;
  EXPECT_EQ(settings.LoadSavedUserName(), "my name");
  EXPECT_EQ(settings.LoadSavedPassword(), "p+w&x=y");
}

TEST_F(ExchangeFixture, NonMemberClearsSavedCredentials) {
  settings.SaveUserName("old");
  settings.SavePassword("old");
  TestServer server([](const httplib::Request&, httplib::Response& response) { response.set_content("G", "text/plain"); });
  auto exchange = Make(server.Site());
  exchange->TransmitHardwareList("&DriverCount=-1&OS=.", {false, "ignored", "ignored"});
  ASSERT_EQ(Finish(*exchange), true);
  EXPECT_EQ(settings.LoadSavedUserName(), "");
  EXPECT_EQ(settings.LoadSavedPassword(), "");
}

TEST_F(ExchangeFixture, LongAnswerInPiecesAndATrailingLineBreakAreKept) {
  const std::string answer = std::string(3000, 'g') + "\r\n";
  TestServer server([&](const httplib::Request&, httplib::Response& response) { response.set_content(answer, "text/plain"); });
  auto exchange = Make(server.Site());
  exchange->TransmitHardwareList("&DriverCount=-1&OS=.", {});
  ASSERT_EQ(Finish(*exchange), true);
  EXPECT_EQ(settings.LoadInstallGuid(), answer);
  EXPECT_NE(opened.at(0).find("\r\n&AppVersion"), std::string::npos);
}


TEST_F(ExchangeFixture, FailedTransfersKeepTheGuidAndShowTheMessage) {
  settings.SaveInstallGuid("{KEEP}");
  auto expect_failure = [&](const std::string& site, const char* what) {
    failures.clear();
    opened.clear();
    auto exchange = Make(site);
    exchange->SetTransferTimeout(std::chrono::milliseconds(500));
    exchange->TransmitHardwareList("&DriverCount=-1&OS=.", {});
    EXPECT_EQ(Finish(*exchange), false) << what;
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
    RawServer huge("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + std::string(200000, 'x'));
    expect_failure(huge.Site(), "an answer far too long for a GUID");
  }
  int unused_port = 0;
  {
    RawServer probe("");
    unused_port = probe.Port();
  }
  expect_failure("http://127.0.0.1:" + std::to_string(unused_port), "nothing listening");
}

TEST_F(ExchangeFixture, AnswersWithNulOrInvalidUtf8AreKeptExactlyAsDecoded) {
  for (const std::string& answer : {std::string("{AB\0CD}", 7), std::string("G\xff\xfe\x80"), std::string("G;=[x]\n")}) {
    TestServer server([&](const httplib::Request&, httplib::Response& response) { response.set_content(answer, "text/plain"); });
    auto exchange = Make(server.Site());
    exchange->TransmitHardwareList("&DriverCount=-1&OS=.", {});
    ASSERT_EQ(Finish(*exchange), true);
    EXPECT_EQ(install_guid, answer);
    EXPECT_EQ(settings.LoadInstallGuid(), answer) << "stored and read back unchanged";
  }
}

TEST_F(ExchangeFixture, NewRunCancelsThePendingRequest) {
  RawServer silent("", 3000);
  TestServer good([](const httplib::Request&, httplib::Response& response) { response.set_content("NEW", "text/plain"); });
  auto slow = Make(silent.Site());
  slow->TransmitHardwareList("&DriverCount=-1&OS=.", {});
  EXPECT_TRUE(slow->Pending());
  slow->TransmitHardwareList("&DriverCount=-1&OS=.", {});  // same exchange, same silent site
  EXPECT_TRUE(slow->Pending());
  auto fast = Make(good.Site());
  fast->TransmitHardwareList("&DriverCount=-1&OS=.", {});
  EXPECT_EQ(Finish(*fast), true);
  EXPECT_TRUE(failures.empty()) << "the cancelled request reports nothing";
  EXPECT_EQ(settings.LoadInstallGuid(), "NEW");
}

}  // namespace
}  // namespace vantrel

namespace vantrel {
namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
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
  RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nVIA-PROXY");
  TestServer direct([](const httplib::Request&, httplib::Response& response) { response.set_content("DIRECT", "text/plain"); });
  const std::string proxy_address = proxy.Site();
  ScopedEnv http_proxy("http_proxy", GetParam().set_proxy ? proxy_address.c_str() : "");
  ScopedEnv no_proxy("no_proxy", GetParam().no_proxy);
  auto exchange = Make(direct.Site());
  exchange->SetTransferTimeout(std::chrono::milliseconds(5000));
  exchange->TransmitHardwareList("&DriverCount=-1&OS=.", {});
  ASSERT_EQ(Finish(*exchange), true);
  EXPECT_EQ(settings.LoadInstallGuid(), GetParam().expect_proxied ? "VIA-PROXY" : "DIRECT");
}

INSTANTIATE_TEST_SUITE_P(Cases, ProxyTest,
                         testing::Values(ProxyCase{"through_the_proxy", true, "", true},
                                         ProxyCase{"empty_variable_means_none", false, "", false},
                                         ProxyCase{"no_proxy_skips_it", true, "127.0.0.1", false}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace vantrel
