/*
 * Tracks each open connection of a listener, counting connections per client address and keeping a
 * deadline for each request head. Admits reads the counts before accept, Opened and Closed
 * maintain them, and HeadDone and AwaitHead stop and restart the head clock. A background thread
 * wakes every 250 ms under the shared mutex and shuts down connections whose head is overdue. The
 * connection's own thread then closes the socket.
 */
#include "web/connection_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

namespace vantrel::service {
namespace {

constexpr std::chrono::milliseconds kSweepEvery{250};

}  // namespace

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address == nullptr) return {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof(text));
  } else if (address->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    // An IPv4 peer of a dual-stack socket is the IPv4 peer.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof(text));
    } else {
      inet_ntop(AF_INET6, &v6, text, sizeof(text));
    }
  }
  // For any other family the zeroed buffer yields an empty string.
  return text;
}

std::optional<std::string> CanonicalAddress(std::string_view text) {
  const std::string address(text);
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return AddressText(reinterpret_cast<const sockaddr*>(&v4));
  }
  if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    return AddressText(reinterpret_cast<const sockaddr*>(&v6));
  }
  return std::nullopt;
}

bool IsLoopback(const sockaddr* address) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    return (ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr) >> 24) == 127;
  }
  if (address->sa_family != AF_INET6) return false;
  const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
}

bool PeerLimits::Trusts(std::string_view address) const {
  return std::ranges::find(trusted_proxies, address) != trusted_proxies.end();
}

ConnectionGuard::ConnectionGuard(PeerLimits limits)
    : limits_(std::move(limits)), sweeper_([this](const std::stop_token& stop) { Sweep(stop); }) {}

ConnectionGuard::~ConnectionGuard() {
  // The sweeper is the last member, so its destructor joins the thread before the maps and mutex
  // are destroyed.
  sweeper_.request_stop();
  tick_.notify_all();
}

bool ConnectionGuard::Admits(const sockaddr* address) const {
  const std::string text = AddressText(address);
  // Proxies are admitted without taking the mutex, however many connections they already hold.
  if (limits_.Trusts(text)) return true;
  const std::lock_guard lock(mutex_);
  const auto found = per_address_.find(text);
  // An address with no entry has no open connection, because Closed erases counts that reach zero.
  return found == per_address_.end() || found->second < limits_.per_address;
}

void ConnectionGuard::Opened(const void* connection, int fd, const sockaddr* address) {
  // The head clock starts here, so it covers the TLS handshake before the first head.
  Tracked tracked{fd, AddressText(address), std::chrono::steady_clock::now() + limits_.head_deadline};
  const std::lock_guard lock(mutex_);
  // Counted under the same lock as the map insert, so Closed always finds the count it decrements.
  ++per_address_[tracked.address];
  connections_.insert_or_assign(connection, std::move(tracked));
}

void ConnectionGuard::HeadDone(const void* connection) {
  const std::lock_guard lock(mutex_);
  if (const auto found = connections_.find(connection); found != connections_.end()) found->second.head_due.reset();
}

void ConnectionGuard::AwaitHead(const void* connection) {
  const auto due = std::chrono::steady_clock::now() + limits_.head_deadline;
  const std::lock_guard lock(mutex_);
  if (const auto found = connections_.find(connection); found != connections_.end()) found->second.head_due = due;
}

void ConnectionGuard::Closed(const void* connection) {
  const std::lock_guard lock(mutex_);
  const auto found = connections_.find(connection);
  if (found == connections_.end()) return;
  const auto count = per_address_.find(found->second.address);
  // Erased at zero so the map holds only addresses with open connections.
  if (count != per_address_.end() && --count->second == 0) per_address_.erase(count);
  connections_.erase(found);
}

// The socket is shut down, not closed: it stays the connection's until its
// polling thread, woken by the shutdown, closes it (after Closed, under the
// same lock, so a descriptor number is never reused under us).
void ConnectionGuard::Sweep(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    // The predicate is always false, so the wait ends only on timeout or a stop request, once each
    // 250 ms.
    tick_.wait_for(lock, stop, kSweepEvery, [] { return false; });
    const auto now = std::chrono::steady_clock::now();
    for (auto& [connection, tracked] : connections_) {
      if (tracked.head_due && *tracked.head_due <= now) {
        ::shutdown(tracked.fd, SHUT_RDWR);
        // Cleared so an overdue head is shut down once, not at every sweep.
        tracked.head_due.reset();
      }
    }
  }
}

}  // namespace vantrel::service
