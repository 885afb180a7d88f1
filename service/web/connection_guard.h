#pragma once
// Keeps one peer from holding a listener's connections: a cap on the
// connections of one address (the operator's own proxies excepted) and a
// deadline for each request head, the TLS handshake included. A connection
// whose head is overdue is shut down; its polling thread then closes it.

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace vantrel::service {

// The numeric text of a socket address ("127.0.0.1", "::1"); empty for other families.
std::string AddressText(const sockaddr* address);
// The same address in its one canonical spelling; nullopt when `text` is no IP address.
std::optional<std::string> CanonicalAddress(std::string_view text);
// 127.0.0.0/8, ::1, or an IPv4 loopback address mapped to IPv6.
bool IsLoopback(const sockaddr* address);

struct PeerLimits {
  // Connections one address may hold on one listener.
  unsigned per_address = 256;
  std::chrono::milliseconds head_deadline{10'000};
  // Canonical addresses of the operator's proxies: never capped, and their
  // X-Forwarded-For is believed.
  std::vector<std::string> trusted_proxies;

  [[nodiscard]] bool Trusts(std::string_view address) const;
};

class ConnectionGuard {
 public:
  explicit ConnectionGuard(PeerLimits limits);
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // Asked before a connection is accepted.
  [[nodiscard]] bool Admits(const sockaddr* address) const;
  // A connection's life: its head's clock starts at Opened and again at
  // AwaitHead; it stops at HeadDone. Closed comes before the socket is closed.
  void Opened(const void* connection, int fd, const sockaddr* address);
  void HeadDone(const void* connection);
  void AwaitHead(const void* connection);
  void Closed(const void* connection);

  [[nodiscard]] const PeerLimits& Limits() const { return limits_; }

 private:
  struct Tracked {
    int fd = -1;
    std::string address;
    std::optional<std::chrono::steady_clock::time_point> head_due;
  };
  void Sweep(const std::stop_token& stop);

  const PeerLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable_any tick_;
  std::unordered_map<const void*, Tracked> connections_;
  std::unordered_map<std::string, unsigned> per_address_;
  std::jthread sweeper_;  // last: it starts once the rest is ready
};

}  // namespace vantrel::service
