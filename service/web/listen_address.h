#pragma once
// Where the service listens: "ADDR:PORT" with an IPv4 or a bracketed IPv6
// address, and the socket bound there.

#include <string>
#include <string_view>

namespace vantrel::service {

struct ListenAddress {
  std::string host;  // an address literal, IPv6 without brackets
  int port = 0;
  bool tls = false;

  // Throws std::invalid_argument naming `text` when it is not ADDR:PORT.
  static ListenAddress Parse(std::string_view text, bool tls);
  [[nodiscard]] bool IsIpv6() const { return host.find(':') != std::string::npos; }
  // "https://[::1]:8443"
  [[nodiscard]] std::string Url() const;
};

// A listening TCP socket, closed with the object unless handed on.
class ListeningSocket {
 public:
  // Binds and listens; throws std::runtime_error naming the address. A port
  // of 0 is replaced by the one the system chose.
  explicit ListeningSocket(ListenAddress& address);
  ListeningSocket(ListeningSocket&& other) noexcept;
  ListeningSocket& operator=(ListeningSocket&& other) noexcept;
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
  ~ListeningSocket();

  [[nodiscard]] int Fd() const { return fd_; }
  // The descriptor's new owner closes it.
  int Release();

 private:
  int fd_ = -1;
};

}  // namespace vantrel::service
