#include "web/web_server.h"

#include <fcntl.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "http/service_limits.h"
#include "protocol/form_decoding.h"
#include "text/unicode.h"
#include "web/access_log.h"
#include "web/work_queue.h"

namespace vantrel::service {
namespace {

constexpr const char* kText = "text/plain; charset=utf-8";
constexpr std::array<std::string_view, 3> kLoopbackNames = {"localhost", "127.0.0.1", "[::1]"};
// TLS 1.2 and 1.3 only, with GnuTLS's normal choice of ciphers.
constexpr const char* kTlsPriorities = "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

struct DaemonStop {
  void operator()(MHD_Daemon* daemon) const { MHD_stop_daemon(daemon); }
};
using Daemon = std::unique_ptr<MHD_Daemon, DaemonStop>;

struct ResponseRelease {
  void operator()(MHD_Response* response) const { MHD_destroy_response(response); }
};

// One request, from its first line to its answer.
struct Exchange {
  HttpRequest request;
  bool admitted = false;
  std::unique_ptr<RequestBody> body;
  std::size_t received = 0;
  std::size_t charged = 0;  // against the server's body budget
  bool refused = false;     // answered, or to be answered with `refusal`; the body is not used
  std::optional<HttpResponse> refusal;
  std::optional<HttpResponse> answer;  // made by a worker while the connection was suspended
  bool dropped = false;                // not to be answered: the connection is closed
  // For the access log.
  std::chrono::system_clock::time_point began = std::chrono::system_clock::now();
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  int status = 0;
  std::uint64_t bytes = 0;
  std::string user;
};

HttpResponse Plain(int status, std::string text) {
  HttpResponse response;
  response.Set(status, std::move(text) + "\n", kText);
  return response;
}

// A response that streams a file; the response closes the descriptor.
MHD_Response* FileResponse(const std::filesystem::path& file, std::uint64_t& bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (fd < 0 || ::fstat(fd, &status) != 0) {
    if (fd >= 0) ::close(fd);
    return nullptr;
  }
  bytes = static_cast<std::uint64_t>(status.st_size);
  MHD_Response* response = MHD_create_response_from_fd(bytes, fd);
  if (response == nullptr) ::close(fd);
  return response;
}

// A body held until its response is destroyed, charged to a budget meanwhile.
class ChargedBody {
 public:
  ChargedBody(std::string text, std::atomic<std::size_t>& budget) : text_(std::move(text)), budget_(budget) {}
  ChargedBody(const ChargedBody&) = delete;
  ChargedBody& operator=(const ChargedBody&) = delete;
  ~ChargedBody() { budget_ -= text_.size(); }
  [[nodiscard]] std::string& Text() { return text_; }

 private:
  std::string text_;
  std::atomic<std::size_t>& budget_;
};

// The request target as sent: path and form-decoded query.
void ReadTarget(std::string_view target, HttpRequest& request) {
  const auto question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question == std::string_view::npos) return;
  ForEachFormField(target.substr(question + 1),
                   [&request](std::string name, std::string value) { request.query.emplace(std::move(name), std::move(value)); });
}

struct HeaderScan {
  std::vector<std::pair<std::string, std::string>>* headers;
  bool malformed = false;
};

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* key, std::size_t key_size, const char* value,
                         std::size_t value_size) {
  auto& scan = *static_cast<HeaderScan*>(cls);
  const std::string_view name(key, key_size);
  const std::string_view text(value ? value : "", value ? value_size : 0);
  // Smuggling material: a name with blanks (whitespace before the colon), a
  // value holding CR, LF or NUL.
  if (name.empty() || name.find_first_of(" \t") != std::string_view::npos ||
      text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
    scan.malformed = true;
  }
  scan.headers->emplace_back(name, text);
  return MHD_YES;
}

std::size_t CountHeaders(const HttpRequest& request, std::string_view name) {
  return static_cast<std::size_t>(std::ranges::count_if(
      request.headers, [name](const auto& header) { return EqualsIgnoreCase(header.first, name); }));
}

bool AllDigits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// "example.org:8443" -> "example.org"; "[::1]:80" -> "[::1]"; nullopt when
// anything but a port follows the name.
std::optional<std::string_view> HostName(std::string_view host) {
  const std::size_t name_end = host.starts_with('[') ? host.find(']') + 1 : host.find(':');
  if (name_end == 0 || name_end >= host.size()) return host;  // no port (or no closing bracket: no name served)
  const std::string_view port = host.substr(name_end);
  const bool digits = port.size() == 1 || AllDigits(port.substr(1));  // "name:" is allowed an empty port
  if (!port.starts_with(':') || port.size() > 6 || !digits) return std::nullopt;
  return host.substr(0, name_end);
}

// A Content-Length as HTTP writes it: decimal digits and nothing else.
bool ValidLength(std::string_view length) { return AllDigits(length) && length.size() <= 19; }

// The client of a request: the peer, or when the peer is a proxy of the
// operator's, the address it appended last to X-Forwarded-For.
std::string ClientAddress(std::string peer, const HttpRequest& request, const PeerLimits& limits) {
  if (!limits.Trusts(peer)) return peer;
  std::string forwarded;
  for (const auto& [name, value] : request.headers) {
    if (EqualsIgnoreCase(name, "X-Forwarded-For")) forwarded = value;
  }
  std::string_view last(forwarded);
  if (const auto comma = last.rfind(','); comma != std::string_view::npos) last.remove_prefix(comma + 1);
  while (last.starts_with(' ')) last.remove_prefix(1);
  while (last.ends_with(' ')) last.remove_suffix(1);
  return CanonicalAddress(last).value_or(std::move(peer));
}

// The key session tickets are sealed with, made at start and never written
// anywhere: GnuTLS derives the keys it seals with from it and rotates them.
class TicketKey {
 public:
  TicketKey() {
    if (gnutls_session_ticket_key_generate(&key_) < 0) key_ = {};
  }
  ~TicketKey() { gnutls_free(key_.data); }
  TicketKey(const TicketKey&) = delete;
  TicketKey& operator=(const TicketKey&) = delete;
  // Lets a client resume the session on its next connection: no full handshake.
  void EnableOn(gnutls_session_t session) const {
    if (key_.data != nullptr) gnutls_session_ticket_enable_server(session, &key_);
  }

 private:
  gnutls_datum_t key_{};
};

}  // namespace

struct WebServer::Impl {
  Impl(const RouteTable& table, WebServerOptions chosen) : routes(table), options(std::move(chosen)) {}

  const RouteTable& routes;
  WebServerOptions options;
  std::atomic<std::size_t> body_memory = 0;
  std::atomic<std::size_t> response_memory = 0;
  // Requests begun and not yet done, which a stop waits for; outlive
  // the daemons, whose last connections end as they stop.
  std::mutex flight_mutex;
  std::condition_variable flight_done;
  std::size_t in_flight = 0;
  std::atomic<bool> stopping = false;
  std::optional<ConnectionGuard> guard;  // outlives the daemons, which call it
  const TicketKey ticket_key;            // outlives the daemons' sessions
  std::vector<Daemon> daemons;
  // Destroyed first: its last jobs resume their connections before the daemons stop.
  WorkQueue workers{kWorkers, kMaxWaitingJobs};

  void Began() {
    const std::lock_guard lock(flight_mutex);
    ++in_flight;
  }
  void Ended() {
    const std::lock_guard lock(flight_mutex);
    if (--in_flight == 0) flight_done.notify_all();
  }

  void Stop(std::chrono::milliseconds grace) {
    stopping = true;
    for (const Daemon& daemon : daemons) {
      const MHD_socket listener = MHD_quiesce_daemon(daemon.get());
      if (listener != MHD_INVALID_SOCKET) ::close(listener);
    }
    std::unique_lock lock(flight_mutex);
    flight_done.wait_for(lock, grace, [this] { return in_flight == 0; });
  }

  MHD_Result Queue(MHD_Connection* connection, Exchange& exchange, HttpResponse response) {
    MHD_Response* created = nullptr;
    exchange.status = response.status;
    exchange.bytes = response.body.size();
    exchange.user = std::move(response.user);
    if (!response.file.empty()) {
      created = FileResponse(response.file, exchange.bytes);
      // Most often the open-file limit: a passing state, not a fault of the package.
      if (created == nullptr) return Queue(connection, exchange, Busy());
    } else {
      if (response_memory.fetch_add(response.body.size()) + response.body.size() > kMaxResponseMemory) {
        response_memory -= response.body.size();
        response = Busy();
        response_memory += response.body.size();
        exchange.status = response.status;
        exchange.bytes = response.body.size();
      }
      auto body = std::make_unique<ChargedBody>(std::move(response.body), response_memory);
      const auto release = [](void* owned) { std::unique_ptr<ChargedBody>(static_cast<ChargedBody*>(owned)); };
      created = MHD_create_response_from_buffer_with_free_callback_cls(body->Text().size(), body->Text().data(),
                                                                       release, body.get());
      if (created == nullptr) return MHD_NO;  // `body` uncharges itself
      body.release();  // the response frees it
    }
    const std::unique_ptr<MHD_Response, ResponseRelease> answer(created);
    MHD_add_response_header(created, MHD_HTTP_HEADER_CONTENT_TYPE, response.content_type.c_str());
    MHD_add_response_header(created, "X-Content-Type-Options", "nosniff");
    // A client's next request goes to another process, or to this one once it is back.
    if (stopping) MHD_add_response_header(created, MHD_HTTP_HEADER_CONNECTION, "close");
    for (const auto& [name, value] : response.headers) MHD_add_response_header(created, name.c_str(), value.c_str());
    return MHD_queue_response(connection, static_cast<unsigned>(response.status), created);
  }

  static HttpResponse Busy() {
    HttpResponse response = Plain(503, "the service is busy; try again");
    response.headers.emplace_back("Retry-After", "5");
    return response;
  }

  // Runs `work` on a worker with the connection suspended, so that this
  // polling thread serves its other connections meanwhile; the answer is
  // queued when libmicrohttpd calls again after the resume.
  MHD_Result Dispatch(MHD_Connection* connection, Exchange& exchange, std::function<void(HttpResponse&)> work) {
    MHD_suspend_connection(connection);
    const bool posted = workers.Post([connection, &exchange, work = std::move(work)] {
      HttpResponse response;
      try {
        work(response);
      } catch (const std::exception&) {
        response = Plain(500, "internal error");
      }
      exchange.answer = std::move(response);
      MHD_resume_connection(connection);
    });
    if (!posted) {
      // A stopping service's last moments: a request that came on a kept
      // connection after the workers stopped was never begun. Closing its
      // connection unanswered lets a balancer send it to another process
      // (a 503 would reach the client), and tells a client to send it again.
      if (stopping) {
        exchange.dropped = true;
      } else {
        exchange.answer = Busy();
      }
      MHD_resume_connection(connection);
    }
    return MHD_YES;
  }

  // The answer to a request that must not reach its route, if it is one.
  std::optional<HttpResponse> Refusal(MHD_Connection* connection, std::string_view version, Exchange& exchange) const {
    HttpRequest& request = exchange.request;
    if (version != MHD_HTTP_VERSION_1_1 && version != MHD_HTTP_VERSION_1_0) {
      return Plain(505, "HTTP version not supported");
    }
    HeaderScan scan{&request.headers};
    MHD_get_connection_values_n(connection, MHD_HEADER_KIND, CollectHeader, &scan);
    if (request.headers.size() > kMaxHeaderCount) return Plain(431, "too many header fields");
    if (scan.malformed) return Plain(400, "malformed header field");
    const std::size_t hosts = CountHeaders(request, "Host");
    if (hosts > 1 || (hosts == 0 && version == MHD_HTTP_VERSION_1_1)) return Plain(400, "one Host header is needed");
    if (hosts == 1) {
      const std::string host = request.Header("Host");
      const auto name = HostName(host);
      if (!name) return Plain(400, "bad Host header");
      if (!ServesHost(*name) && !routes.ForAnyHost(request.path)) {
        return Plain(421, "this service does not answer for that host name");
      }
    }
    const std::size_t lengths = CountHeaders(request, "Content-Length");
    const std::size_t transfers = CountHeaders(request, "Transfer-Encoding");
    const std::string transfer = request.Header("Transfer-Encoding");
    if (lengths + transfers > 1) return Plain(400, "ambiguous body length");
    if (lengths == 1 && !ValidLength(request.Header("Content-Length"))) return Plain(400, "bad Content-Length");
    if (!transfer.empty() && !EqualsIgnoreCase(transfer, "chunked")) return Plain(400, "unknown transfer coding");
    // Compressed bodies would be inflated past every limit: refused.
    if (const std::string encoding = request.Header("Content-Encoding");
        !encoding.empty() && !EqualsIgnoreCase(encoding, "identity")) {
      return Plain(415, "compressed bodies are not accepted");
    }
    return std::nullopt;
  }

  // The server names, and the loopback names always: a request from the
  // machine itself (a check, curl on the box) names one of those, while a
  // rebinding attacker's page sends its own name.
  [[nodiscard]] bool ServesHost(std::string_view host) const {
    const auto named = [host](std::string_view name) { return EqualsIgnoreCase(name, host); };
    return std::ranges::any_of(kLoopbackNames, named) || std::ranges::any_of(options.server_names, named);
  }

  // The first call for a request: refuse it, answer a page, or take its body.
  MHD_Result Begin(MHD_Connection* connection, std::string_view method, std::string_view version, Exchange& exchange) {
    exchange.admitted = true;
    guard->HeadDone(connection);
    if (auto refusal = Refusal(connection, version, exchange)) return Decline(connection, exchange, std::move(*refusal));
    HttpRequest& request = exchange.request;
    request.method = std::string(method);
    request.peer = ClientAddress(PeerOf(connection), request, guard->Limits());
    request.confidential = Confidential(connection);
    // libmicrohttpd sends a HEAD's answer without its body.
    if (method == MHD_HTTP_METHOD_GET || method == MHD_HTTP_METHOD_HEAD) {
      if (const HttpResponse* fixed = routes.FindFixed(request.path)) return Queue(connection, exchange, *fixed);
      if (const PageHandler* page = routes.FindGet(request.path)) {
        return Dispatch(connection, exchange, [page, &request](HttpResponse& response) { (*page)(request, response); });
      }
    } else if (method == MHD_HTTP_METHOD_POST) {
      if (const BodyHandler* take = routes.FindPost(request.path)) return BeginBody(connection, *take, exchange);
    }
    const std::string allowed = routes.Allowed(request.path);
    if (allowed.empty()) return Decline(connection, exchange, Plain(404, "not found"));
    HttpResponse response = Plain(405, "method not allowed");
    response.headers.emplace_back("Allow", allowed);
    return Decline(connection, exchange, std::move(response));
  }

  // Answers a request that will not be served. A body the peer is already
  // sending is read and dropped first, up to a bound: a peer that writes its
  // whole body before reading would otherwise meet a reset, not the answer.
  MHD_Result Decline(MHD_Connection* connection, Exchange& exchange, HttpResponse response) {
    exchange.refused = true;
    const HttpRequest& request = exchange.request;
    // Only a body whose end libmicrohttpd can find is worth waiting for.
    const bool chunked = EqualsIgnoreCase(request.Header("Transfer-Encoding"), "chunked");
    const std::size_t length = DeclaredLength(request);
    const bool body_coming = CountHeaders(request, "Content-Length") + CountHeaders(request, "Transfer-Encoding") == 1 &&
                             (chunked || (length > 0 && length <= kMaxDrainBytes));
    const bool waits_for_us = EqualsIgnoreCase(request.Header("Expect"), "100-continue");
    if (!body_coming || waits_for_us) {
      return Queue(connection, exchange, std::move(response));
    }
    exchange.refusal = std::move(response);
    return MHD_YES;
  }

  // Over TLS, or from this machine itself (a proxy on it that ended TLS, a
  // browser on it) whatever address the listener has.
  static bool Confidential(MHD_Connection* connection) {
    const MHD_ConnectionInfo* tls = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    if (tls != nullptr && tls->tls_session != nullptr) return true;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info != nullptr && IsLoopback(info->client_addr);
  }

  static std::string PeerOf(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return info ? AddressText(info->client_addr) : std::string();
  }

  static std::size_t DeclaredLength(const HttpRequest& request) {
    const std::string length = request.Header("Content-Length");
    if (!ValidLength(length)) return 0;
    return length.size() > 12 ? kMaxDrainBytes + 1 : std::strtoull(length.c_str(), nullptr, 10);
  }

  MHD_Result BeginBody(MHD_Connection* connection, const BodyHandler& take, Exchange& exchange) {
    const std::string length = exchange.request.Header("Content-Length");
    if (length.empty() && exchange.request.Header("Transfer-Encoding").empty()) {
      return Decline(connection, exchange, Plain(411, "a body length is needed"));
    }
    if (DeclaredLength(exchange.request) > kMaxBodyBytes) return Decline(connection, exchange, Plain(413, "the body is too large"));
    exchange.body = take(exchange.request);
    return MHD_YES;
  }

  // A piece of the body: handed to the route within the size cap and the
  // memory budget all bodies share.
  MHD_Result Continue(std::string_view piece, Exchange& exchange) {
    exchange.received += piece.size();
    if (exchange.refused) {
      // libmicrohttpd answers only once the body has ended: a peer that
      // sends on past the bound is cut off instead.
      return exchange.received <= kMaxDrainBytes ? MHD_YES : MHD_NO;
    }
    if (exchange.received > kMaxBodyBytes) return Refuse(exchange, Plain(413, "the body is too large"));
    exchange.body->Take(piece);
    const std::size_t use = exchange.body->MemoryUse();
    if (use > exchange.charged) {
      const std::size_t more = use - exchange.charged;
      exchange.charged = use;
      if (body_memory.fetch_add(more) + more > kMaxBodyMemory) {
        return Refuse(exchange, Busy());
      }
    }
    return MHD_YES;
  }

  // Stops using the body; the answer goes out when the body ends or the drain bound is reached.
  MHD_Result Refuse(Exchange& exchange, HttpResponse response) {
    exchange.body.reset();
    Uncharge(exchange);
    if (exchange.refused) return MHD_NO;  // answered already: drop the connection
    exchange.refused = true;
    exchange.refusal = std::move(response);
    return MHD_YES;
  }

  MHD_Result End(MHD_Connection* connection, Exchange& exchange) {
    return Dispatch(connection, exchange, [this, &exchange](HttpResponse& response) {
      exchange.body->Finish(response);
      exchange.body.reset();
      Uncharge(exchange);
    });
  }

  void Uncharge(Exchange& exchange) { body_memory -= std::exchange(exchange.charged, 0); }

  static void LogAccess(MHD_Connection* connection, const Exchange& exchange, int status,
                        std::chrono::microseconds took) {
    const HttpRequest& request = exchange.request;
    const std::string peer = request.peer.empty() ? PeerOf(connection) : request.peer;
    const std::string line =
        AccessLine({exchange.began, peer, request.method, request.path, status, exchange.bytes, took, exchange.user});
    std::fwrite(line.data(), 1, line.size(), stderr);  // one write: lines of several threads never mix
  }

  static MHD_Result OnRequest(void* cls, MHD_Connection* connection, const char*, const char* method,
                              const char* version, const char* upload_data, std::size_t* upload_data_size,
                              void** context) {
    auto& server = *static_cast<Impl*>(cls);
    if (*context == nullptr) return MHD_NO;
    auto& exchange = *static_cast<Exchange*>(*context);
    try {
      if (exchange.dropped) return MHD_NO;
      if (exchange.answer) return server.Queue(connection, exchange, *std::exchange(exchange.answer, std::nullopt));
      if (!exchange.admitted) return server.Begin(connection, method, version, exchange);
      if (*upload_data_size > 0) {
        const std::string_view piece(upload_data, *upload_data_size);
        *upload_data_size = 0;
        return server.Continue(piece, exchange);
      }
      if (exchange.refusal) return server.Queue(connection, exchange, *std::exchange(exchange.refusal, std::nullopt));
      if (exchange.refused) return MHD_YES;
      return server.End(connection, exchange);
    } catch (const std::exception&) {
      return server.Refuse(exchange, Plain(500, "internal error"));
    }
  }

  // Called with the request target as sent, before anything else of the request.
  static void* OnTarget(void* cls, const char* target, MHD_Connection*) {
    auto exchange = std::make_unique<Exchange>();
    ReadTarget(target, exchange->request);
    static_cast<Impl*>(cls)->Began();
    return exchange.release();  // owned by the connection until OnCompleted
  }

  static void OnCompleted(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode code) {
    auto& server = *static_cast<Impl*>(cls);
    std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(*context));
    *context = nullptr;
    if (exchange) {
      server.Uncharge(*exchange);
      const int status = code == MHD_REQUEST_TERMINATED_COMPLETED_OK ? exchange->status : 0;
      const auto took =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - exchange->started);
      if (server.options.access_log) LogAccess(connection, *exchange, status, took);
      if (server.options.observe) server.options.observe(exchange->request, status, took);
      server.Ended();
    }
    server.guard->AwaitHead(connection);  // a kept-alive connection's next request
  }

  static MHD_Result OnAccept(void* cls, const sockaddr* address, socklen_t) {
    return static_cast<Impl*>(cls)->guard->Admits(address) ? MHD_YES : MHD_NO;
  }

  static void OnConnection(void* cls, MHD_Connection* connection, void** socket_context,
                           MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      server.guard->Closed(connection);
      if (server.options.observe_handshake) ObserveHandshake(connection, server.options.observe_handshake);
      return;
    }
    *socket_context = cls;
    // Started before its handshake, which libmicrohttpd runs as data arrives.
    if (const MHD_ConnectionInfo* tls = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
        tls != nullptr && tls->tls_session != nullptr) {
      server.ticket_key.EnableOn(static_cast<gnutls_session_t>(tls->tls_session));
    }
    const MHD_ConnectionInfo* fd = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* peer = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (fd != nullptr && peer != nullptr) server.guard->Opened(connection, fd->connect_fd, peer->client_addr);
  }

  // libmicrohttpd runs the handshake itself and says nothing of it; the
  // session, still there as its connection closes, knows how far it got.
  static void ObserveHandshake(MHD_Connection* connection, const std::function<void(bool)>& observe) {
    const MHD_ConnectionInfo* tls = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_GNUTLS_SESSION);
    if (tls == nullptr || tls->tls_session == nullptr) return;  // a plain listener's
    const auto session = static_cast<gnutls_session_t>(tls->tls_session);
    // The description exists once the first handshake has completed.
    char* description = gnutls_session_get_desc(session);
    observe(description != nullptr);
    gnutls_free(description);
  }

  // GnuTLS asks for the certificate at each handshake: the one read last.
  static int SelectCertificate(gnutls_session_t session, const gnutls_datum_t*, int, const gnutls_pk_algorithm_t*, int,
                               gnutls_pcert_st** chain, unsigned* length, gnutls_privkey_t* key) {
    auto* connection = static_cast<MHD_Connection*>(gnutls_session_get_ptr(session));
    const MHD_ConnectionInfo* info =
        connection ? MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT) : nullptr;
    if (info == nullptr || info->socket_context == nullptr) return -1;
    static_cast<const Impl*>(info->socket_context)->options.certificate->Select(chain, length, key);
    return 0;
  }

  void Start(ListenAddress& address, unsigned connection_limit) {
    if (address.tls && options.certificate == nullptr) {
      throw std::runtime_error("no certificate for " + address.Url() + " (give --tls-cert and --tls-key)");
    }
    ListeningSocket socket(address);
    std::vector<MHD_OptionItem> items = {
        {MHD_OPTION_LISTEN_SOCKET, socket.Fd(), nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(kPollingThreads), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, connection_limit, nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kConnectionMemory), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(kIdleTimeout.count()), nullptr},
        // Strict checks of our own (Refusal); libmicrohttpd's answers a missing Host twice.
        {MHD_OPTION_STRICT_FOR_CLIENT, 0, nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&OnTarget), this},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&OnCompleted), this},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&OnConnection), this},
    };
    // libmicrohttpd 0.9.75 with epoll keeps a TLS connection whose handshake
    // stalls on its ready list, and its polling thread spins until the
    // connection ends; poll() waits as it should.
    // MHD_USE_ITC: a stop can close the listening socket while the polling threads run.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ITC;
    flags |= address.tls ? MHD_USE_POLL : MHD_USE_EPOLL;
    if (address.IsIpv6()) flags |= MHD_USE_IPv6;
    if (address.tls) {
      flags |= MHD_USE_TLS;
      items.push_back({MHD_OPTION_HTTPS_CERT_CALLBACK, 0, reinterpret_cast<void*>(&SelectCertificate)});
      items.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(kTlsPriorities)});
    }
    items.push_back({MHD_OPTION_END, 0, nullptr});
    MHD_Daemon* daemon = MHD_start_daemon(flags, 0, &OnAccept, this, &OnRequest, this, MHD_OPTION_ARRAY,
                                          items.data(), MHD_OPTION_END);
    if (daemon == nullptr) throw std::runtime_error("cannot serve " + address.Url());
    socket.Release();  // the daemon closes it
    daemons.emplace_back(daemon);
  }
};

WebServer::WebServer(const RouteTable& routes, WebServerOptions options)
    : impl_(std::make_unique<Impl>(routes, std::move(options))) {
  if (impl_->options.listeners.empty()) throw std::runtime_error("nowhere to listen");
  // Leave room for the database and the catalogue's files.
  const long files = RaiseOpenFileLimit();
  const auto share = static_cast<unsigned>(std::max<long>(16, (files - 64) / static_cast<long>(impl_->options.listeners.size())));
  const unsigned limit = std::min<unsigned>(share, kMaxConnections);
  PeerLimits peers = impl_->options.peers;
  peers.per_address = std::clamp(peers.per_address, 1U, std::max(1U, limit / 2));
  impl_->guard.emplace(std::move(peers));
  for (ListenAddress& address : impl_->options.listeners) impl_->Start(address, limit);
}

WebServer::~WebServer() = default;

const std::vector<ListenAddress>& WebServer::Listeners() const { return impl_->options.listeners; }

void WebServer::Stop(std::chrono::milliseconds grace) { impl_->Stop(grace); }

bool WebServer::Responsive(std::chrono::milliseconds within) {
  auto answered = std::make_shared<std::promise<void>>();
  std::future<void> answer = answered->get_future();
  if (!impl_->workers.Post([answered] { answered->set_value(); })) return false;
  return answer.wait_for(within) == std::future_status::ready;
}

long RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<long>(limit.rlim_cur);
}

}  // namespace vantrel::service
