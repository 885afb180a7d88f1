/*
 * Parses "ADDR:PORT" into a ListenAddress and opens a listening TCP socket for it. Parse only
 * checks the text. ListeningSocket binds, listens, and writes the port the system chose back into
 * the address, which Url then shows. The descriptor belongs to the socket object until Release
 * hands it on.
 */
#include "web/listen_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace vantrel::service {

ListenAddress ListenAddress::Parse(std::string_view text, bool tls) {
  const auto fail = [&] {
    throw std::invalid_argument("bad listening address '" + std::string(text) +
                                "' (expected ADDR:PORT, as 127.0.0.1:8080 or [::1]:8443)");
  };
  // The last colon separates host from port, because an IPv6 host contains colons: "[::1]:8443"
  // gives "[::1]" and "8443".
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) fail();
  std::string_view host = text.substr(0, colon);
  const std::string_view port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  ListenAddress address{std::string(host), 0, tls};
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), address.port);
  // The whole port must parse, so "80x" and "" fail, and "-1" and "70000" fall outside 0 to 65535.
  // Port 0 passes, and the system chooses the port.
  if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || address.port < 0 || address.port > 65535) {
    fail();
  }
  unsigned char bytes[sizeof(in6_addr)];
  // IsIpv6 picks the parser from a colon in the host, and the buffer fits either address; a
  // hostname fails here.
  if (inet_pton(address.IsIpv6() ? AF_INET6 : AF_INET, address.host.c_str(), bytes) != 1) fail();
  return address;
}

std::string ListenAddress::Url() const {
  const std::string shown = IsIpv6() ? "[" + host + "]" : host;
  return (tls ? "https://" : "http://") + shown + ":" + std::to_string(port);
}

ListeningSocket::ListeningSocket(ListenAddress& address) {
  const bool v6 = address.IsIpv6();
  // SOCK_CLOEXEC keeps the socket out of any program the process executes.
  fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto fail = [&](const char* what) {
    throw std::runtime_error(std::string(what) + " " + address.Url() + ": " + std::strerror(errno));
  };
  if (fd_ < 0) fail("cannot create a socket for");
  const int yes = 1;
  // Lets a restarted service bind the port while old connections linger in TIME_WAIT.
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (v6) {
    // [::] and 0.0.0.0 are separate listeners, each given on its own.
    setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof(yes));
    auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<std::uint16_t>(address.port));
    inet_pton(AF_INET6, address.host.c_str(), &in6.sin6_addr);
    length = sizeof(in6);
  } else {
    auto& in4 = reinterpret_cast<sockaddr_in&>(storage);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(static_cast<std::uint16_t>(address.port));
    inet_pton(AF_INET, address.host.c_str(), &in4.sin_addr);
    length = sizeof(in4);
  }
  // A busy office opens many connections at once: a long queue.
  constexpr int kBacklog = 1024;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd_, kBacklog) != 0) {
    // errno is saved across close, which may change it, so the message names the bind or listen
    // error.
    const int error = errno;
    ::close(fd_);
    fd_ = -1;
    errno = error;
    fail("cannot listen on");
  }
  // With port 0 the system picked a port; reading it back makes Url and the caller's address show
  // the real one.
  getsockname(fd_, reinterpret_cast<sockaddr*>(&storage), &length);
  address.port = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                          : reinterpret_cast<sockaddr_in&>(storage).sin_port);
}

ListeningSocket::ListeningSocket(ListeningSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ListeningSocket& ListeningSocket::operator=(ListeningSocket&& other) noexcept {
  if (this != &other) {
    // The descriptor held before the move is closed, not leaked.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

ListeningSocket::~ListeningSocket() {
  if (fd_ >= 0) ::close(fd_);
}

int ListeningSocket::Release() { return std::exchange(fd_, -1); }

}  // namespace vantrel::service
