#pragma once
// Servers on a free 127.0.0.1 port for the client's tests: a real HTTP server
// that answers as a test says, and the bare listening socket for peers that
// misbehave on purpose.

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>
#include <thread>

namespace vantrel::test {

// A socket listening on 127.0.0.1 at a port the system picks.
struct LoopbackListener {
  int fd = -1;
  int port = 0;
};

inline LoopbackListener ListenOnLoopback(int backlog) {
  LoopbackListener listener;
  listener.fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  listen(listener.fd, backlog);
  socklen_t length = sizeof(address);
  getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length);
  listener.port = ntohs(address.sin_port);
  return listener;
}

inline std::string LoopbackSite(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// An HTTP server whose upload page answers as a test says.
class TestServer {
 public:
  explicit TestServer(httplib::Server::Handler handler) {
    server_.Post("/VantrelCatch.asp", std::move(handler));
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer() {
    server_.stop();
    thread_.join();
  }
  [[nodiscard]] std::string Site() const { return LoopbackSite(port_); }
  [[nodiscard]] int Port() const { return port_; }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

}  // namespace vantrel::test
