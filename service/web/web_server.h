#pragma once
// The service's HTTP and HTTPS listeners on libmicrohttpd: each listener
// polls its connections with a pool of threads, within a connection limit,
// a cap per peer address, a per-connection memory limit, an idle timeout and
// a deadline for each request head. Requests are checked strictly before a
// route sees them; bodies reach their route piece by piece; the answers held
// at once share a memory budget.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "web/connection_guard.h"
#include "http/http_types.h"
#include "web/listen_address.h"
#include "web/tls_certificate.h"

namespace vantrel::service {

struct WebServerOptions {
  std::vector<ListenAddress> listeners;
  // The Host names served (without port, IPv6 in brackets) beside the
  // loopback names, which are always; others get 421.
  std::vector<std::string> server_names = {"localhost", "127.0.0.1", "[::1]"};
  // Needed when a listener is TLS; read again by its owner on SIGHUP.
  const TlsCertificate* certificate = nullptr;
  // What one peer may hold; the per-address cap is lowered to half a
  // listener's connection limit where that is smaller.
  PeerLimits peers = {};
  // A line for each request on stderr (web/access_log.h).
  bool access_log = false;
  // Told of each request at its end: its status (0: no answer went out
  // whole) and the time from its first line. Called on the polling threads.
  std::function<void(const HttpRequest&, int status, std::chrono::microseconds took)> observe = {};
  // Told of each TLS connection as it closes: whether its handshake completed
  // (a peer that left or stalled before the end counts as not). Called on the
  // polling threads.
  std::function<void(bool completed)> observe_handshake = {};
};

class WebServer {
 public:
  // Binds every listener and starts serving; throws std::runtime_error naming
  // the address at fault.
  WebServer(const RouteTable& routes, WebServerOptions options);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // The listeners with the ports they were given.
  [[nodiscard]] const std::vector<ListenAddress>& Listeners() const;

  // Closes the listeners and waits, at most `grace`, for the requests begun
  // to be answered; answers meanwhile close their connections. What is still
  // open is cut when the server is destroyed.
  void Stop(std::chrono::milliseconds grace);
  // Whether a worker takes a job within `within`: the server is not stuck.
  [[nodiscard]] bool Responsive(std::chrono::milliseconds within);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Raises the soft open-file limit to the hard one, so that many clients can
// be connected at once; returns the limit now in force.
long RaiseOpenFileLimit();

}  // namespace vantrel::service
