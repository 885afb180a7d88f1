/*
 * A poll-based HTTP/1.1 server on the loopback. One thread in Loop accepts connections and feeds
 * their bytes through Feed, framed by Content-Length or by chunks. Hand then queues each finished
 * request with its socket for the worker threads, which run the route in Answer and send one
 * response. Errors found while reading are answered from the loop thread by Refuse, which then
 * drains the peer for a few seconds. Listen must come before Run, and Stop wakes the blocked poll
 * through a pipe so that Run can let the workers finish the queued jobs.
 */
#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "registry/unicode.h"
#include "service_limits.h"

namespace vantrel::service {
namespace {

using Clock = std::chrono::steady_clock;

// Owns a file descriptor and closes it on destruction or Reset. A move leaves the source at -1, so
// each descriptor is closed once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  // The self-move check keeps Reset from closing the descriptor that is about to be kept.
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { Reset(); }
  [[nodiscard]] int Get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Strips spaces and tabs at both ends and a trailing CR, so lines ended by CRLF or by a bare LF
// parse alike.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    // A status not listed gets the generic reason "Status".
    default: return "Status";
  }
}

// Writes the status line, content type, length and two fixed headers. Connection: close tells the
// peer that each connection carries one answer.
std::string Serialize(const HttpResponse& response) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
  out += "Content-Type: " + response.content_type + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
  out += response.body;
  return out;
}

std::string ErrorText(int status) {
  HttpResponse response;
  response.Set(status, std::string(Reason(status)) + "\n", "text/plain; charset=utf-8");
  return Serialize(response);
}

// What is known of a request while its bytes arrive.
struct Connection {
  // kHead lasts until the blank line, and kBody reads a Content-Length body. Each chunk cycles
  // through size, data and end, kTrailer follows the zero-size chunk, and kDraining follows a
  // refusal.
  enum class Stage { kHead, kBody, kChunkSize, kChunkData, kChunkEnd, kTrailer, kDraining };

  UniqueFd fd;
  // Deadline measures from here, and Refuse resets it to start the drain window.
  Clock::time_point accepted = Clock::now();
  Stage stage = Stage::kHead;
  std::string in;          // bytes not yet consumed
  HttpRequest request;
  std::size_t body_length = 0;   // Content-Length
  std::size_t chunk_left = 0;
  std::size_t drained = 0;
};

// Result of feeding bytes: 0 wants more, 1 complete, else the error status.
constexpr int kWantMore = 0;
// Error results are HTTP statuses of 400 or more, so they never collide with 0 or 1.
constexpr int kComplete = 1;

// Returns the position of the first blank line and sets separator to its length: 4 for CRLF CRLF
// or 2 for LF LF, whichever comes first. Example: "GET / HTTP/1.1\n\nX" gives 14 with separator 2,
// so the head plus separator spans 16 bytes. Returns npos when neither is there yet.
std::size_t HeadEnd(std::string_view in, std::size_t& separator) {
  const auto crlf = in.find("\r\n\r\n");
  const auto lf = in.find("\n\n");
  if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf < lf)) {
    separator = 4;
    return crlf;
  }
  separator = 2;
  return lf;
}

// Base 16 is used for chunk sizes, and the whole trimmed text must parse.
bool ParseSize(std::string_view text, std::size_t& value, int base = 10) {
  text = Trim(text);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

// emplace keeps the first value of a repeated name. A piece without "=" gets an empty value, and
// an empty piece adds an empty-named key.
void ParseQuery(std::string_view query, std::map<std::string, std::string>& out) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    out.emplace(FormDecode(piece.substr(0, eq)), eq == std::string_view::npos ? "" : FormDecode(piece.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
}

int ParseHead(Connection& c) {
  std::size_t separator = 0;
  const std::size_t end = HeadEnd(c.in, separator);
  // Until the blank line arrives, a buffer past kMaxHeadBytes is refused with 431; otherwise more
  // bytes are awaited.
  if (end == std::string::npos) return c.in.size() > kMaxHeadBytes ? 431 : kWantMore;
  if (end > kMaxHeadBytes) return 431;
  std::string_view head(c.in.data(), end);
  const auto line_end = head.find('\n');
  const std::string_view line = Trim(head.substr(0, line_end));
  const auto first = line.find(' ');
  const auto last = line.rfind(' ');
  // The request line needs at least two spaces and a version beginning "HTTP/1.". The target is
  // everything between the first and the last space.
  if (first == std::string_view::npos || first == last || !line.substr(last + 1).starts_with("HTTP/1.")) return 400;
  c.request.method = std::string(line.substr(0, first));
  const std::string_view target = line.substr(first + 1, last - first - 1);
  const auto question = target.find('?');
  c.request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) ParseQuery(target.substr(question + 1), c.request.query);

  std::string_view rest = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 1);
  while (!rest.empty()) {
    const auto next = rest.find('\n');
    const std::string_view header = Trim(rest.substr(0, next));
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    // Blank lines are skipped. A line without a colon, or with an empty name, gets 400.
    if (header.empty()) continue;
    const auto colon = header.find(':');
    if (colon == std::string_view::npos || colon == 0) return 400;
    if (c.request.headers.size() >= kMaxHeaderCount) return 431;
    c.request.headers.emplace_back(std::string(Trim(header.substr(0, colon))), std::string(Trim(header.substr(colon + 1))));
  }
  // Consumes the head and its separator, so c.in now starts with the body's first bytes.
  c.in.erase(0, end + separator);

  // Compressed bodies would be inflated past every limit: refused.
  if (const std::string encoding = c.request.Header("Content-Encoding");
      !encoding.empty() && !EqualsIgnoreCase(encoding, "identity")) {
    return 415;
  }
  const std::string transfer = c.request.Header("Transfer-Encoding");
  const std::string length = c.request.Header("Content-Length");
  if (!transfer.empty()) {
    // Refuses any transfer coding but chunked, and a request that sends both Transfer-Encoding and
    // Content-Length.
    if (!EqualsIgnoreCase(transfer, "chunked") || !length.empty()) return 400;
    c.stage = Connection::Stage::kChunkSize;
  } else if (!length.empty()) {
    if (!ParseSize(length, c.body_length)) return 400;
    if (c.body_length > kMaxBodyBytes) return 413;
    c.stage = Connection::Stage::kBody;
  } else {
    // With no body framing, a POST gets 411 and any other method is complete with an empty body.
    return c.request.method == "POST" ? 411 : kComplete;
  }
  // Sent only after the framing was accepted, so a refused request never gets 100 Continue. The
  // send result is ignored.
  if (EqualsIgnoreCase(c.request.Header("Expect"), "100-continue")) {
    static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    (void)::send(c.fd.Get(), kContinue.data(), kContinue.size(), MSG_NOSIGNAL);
  }
  // The stage has moved on, and Feed goes straight on to parse the body from the bytes already
  // buffered.
  return kWantMore;
}

// Takes a line ended by LF from the front of `in`; false when none is complete.
bool TakeLine(std::string& in, std::string& line) {
  const auto lf = in.find('\n');
  if (lf == std::string::npos) return false;
  // Trim drops the CR of a CRLF ending.
  line.assign(Trim(std::string_view(in).substr(0, lf)));
  in.erase(0, lf + 1);
  return true;
}

int ParseChunks(Connection& c) {
  using Stage = Connection::Stage;
  std::string line;
  while (true) {
    switch (c.stage) {
      case Stage::kChunkSize: {
        // A size line longer than 1024 bytes with no LF is refused.
        if (!TakeLine(c.in, line)) return c.in.size() > 1024 ? 400 : kWantMore;
        if (!ParseSize(line.substr(0, line.find(';')), c.chunk_left, 16)) return 400;
        // Compares against the remaining budget instead of adding, which cannot overflow. Example:
        // with 1 MiB already read, a chunk one byte over kMaxBodyBytes minus 1 MiB gets 413.
        if (c.chunk_left > kMaxBodyBytes - c.request.body.size()) return 413;
        // Chunk extensions after ";" are ignored, and a zero size moves on to the trailers.
        c.stage = c.chunk_left == 0 ? Stage::kTrailer : Stage::kChunkData;
        break;
      }
      case Stage::kChunkData: {
        const std::size_t take = std::min(c.chunk_left, c.in.size());
        c.request.body.append(c.in, 0, take);
        c.in.erase(0, take);
        c.chunk_left -= take;
        if (c.chunk_left > 0) return kWantMore;
        c.stage = Stage::kChunkEnd;
        break;
      }
      case Stage::kChunkEnd:
        // Only an empty line (CRLF or LF) may follow a chunk's data, so more than 2 bytes without
        // an LF is malformed.
        if (!TakeLine(c.in, line)) return c.in.size() > 2 ? 400 : kWantMore;
        if (!line.empty()) return 400;
        c.stage = Stage::kChunkSize;
        break;
      case Stage::kTrailer:
        // Trailer lines are read and dropped until an empty line.
        if (!TakeLine(c.in, line)) return c.in.size() > kMaxHeadBytes ? 431 : kWantMore;
        if (line.empty()) return kComplete;
        break;
      default:
        return 400;
    }
  }
}

int Feed(Connection& c) {
  if (c.stage == Connection::Stage::kHead) {
    // Returns at once for an error, for a complete request without a body, or while still in
    // kHead. When ParseHead moved to a body stage, parsing continues with what is buffered.
    if (const int result = ParseHead(c); result != kWantMore || c.stage == Connection::Stage::kHead) return result;
  }
  if (c.stage == Connection::Stage::kBody) {
    // Bounded by what is still missing, so the body never grows past body_length and the
    // subtraction never wraps.
    const std::size_t take = std::min(c.body_length - c.request.body.size(), c.in.size());
    c.request.body.append(c.in, 0, take);
    c.in.erase(0, take);
    return c.request.body.size() == c.body_length ? kComplete : kWantMore;
  }
  return ParseChunks(c);
}

// Worker sockets are made blocking so that SendAll waits under SO_SNDTIMEO instead of polling.
void SetBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the peer went away or stopped reading for the send timeout
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

// Example: "a+b%2Fc" gives "a b/c". A "%" without two hex digits after it is copied as it stands.
std::string FormDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string HttpRequest::Param(std::string_view name) const {
  const auto found = query.find(std::string(name));
  return found == query.end() ? std::string() : found->second;
}

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return {};
}

struct HttpServer::Impl {
  struct Job {
    UniqueFd fd;
    HttpRequest request;
  };

  // Only exact (method, path) pairs match.
  std::map<std::pair<std::string, std::string>, HttpHandler> routes;  // (method, path)
  UniqueFd listening;
  UniqueFd wake_read;
  UniqueFd wake_write;
  // Atomic because Stop may run on another thread while Loop reads it.
  std::atomic<bool> stopping = false;

  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Job> jobs;
  // Workers exit only once this is set and the queue is empty, so jobs queued before the stop are
  // still answered.
  bool workers_done = false;

  void Answer(Job job) {
    HttpResponse response;
    const auto route = routes.find({job.request.method, job.request.path});
    if (route != routes.end()) {
      try {
        route->second(job.request, response);
      } catch (const std::exception&) {
        response.Set(500, "internal error\n", "text/plain; charset=utf-8");
      }
    } else {
      // 405 when some other method routes this path, 404 otherwise.
      const bool known_path = std::ranges::any_of(routes, [&](const auto& r) { return r.first.second == job.request.path; });
      response.Set(known_path ? 405 : 404, known_path ? "method not allowed\n" : "not found\n",
                   "text/plain; charset=utf-8");
    }
    SetBlocking(job.fd.Get());
    const timeval timeout{static_cast<time_t>(kSendTimeout.count()), 0};
    setsockopt(job.fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    // The write side is shut after the answer, and the socket closes when job is destroyed at the
    // end of Answer.
    SendAll(job.fd.Get(), Serialize(response));
    ::shutdown(job.fd.Get(), SHUT_WR);
  }

  void Work() {
    while (true) {
      Job job;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return workers_done || !jobs.empty(); });
        // Jobs can only be empty here once workers_done is set, which is the signal to exit.
        if (jobs.empty()) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      Answer(std::move(job));
    }
  }

  void Hand(Connection& c) {
    {
      const std::lock_guard lock(mutex);
      // Moves the socket out, so erasing the connection afterwards does not close it.
      jobs.push_back({std::move(c.fd), std::move(c.request)});
    }
    ready.notify_one();
  }

  // Answers an error from the reading thread, then reads and discards what the
  // peer still sends for a while, so that it sees the answer and not a reset.
  static void Refuse(Connection& c, int status) {
    // The socket is still non-blocking here, so this send does not wait on a slow peer.
    const std::string text = ErrorText(status);
    (void)::send(c.fd.Get(), text.data(), text.size(), MSG_NOSIGNAL);
    ::shutdown(c.fd.Get(), SHUT_WR);
    c.stage = Connection::Stage::kDraining;
    c.accepted = Clock::now();
    c.in.clear();
  }

  // False when the connection is done with (closed or handed on).
  static bool ReadFrom(Connection& c, Impl& server) {
    char buffer[64 * 1024];
    // At most 16 reads of 64 KiB per wakeup, so one fast peer holds the loop thread for about 1
    // MiB before others are polled.
    for (int round = 0; round < 16; ++round) {
      const ssize_t n = ::recv(c.fd.Get(), buffer, sizeof(buffer), 0);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
      if (n < 0 && errno == EINTR) continue;
      // 0 means the peer closed, and any other error also ends the connection.
      if (n <= 0) return false;
      if (c.stage == Connection::Stage::kDraining) {
        c.drained += static_cast<std::size_t>(n);
        // A peer that keeps sending past twice the body limit while draining is closed at once.
        if (c.drained > 2 * kMaxBodyBytes) return false;
        continue;
      }
      c.in.append(buffer, static_cast<std::size_t>(n));
      const int result = Feed(c);
      if (result == kComplete) {
        server.Hand(c);
        return false;
      }
      // After Refuse the stage is kDraining, so later rounds of this call only count and discard
      // bytes.
      if (result != kWantMore) Refuse(c, result);
    }
    return true;
  }

  static Clock::time_point Deadline(const Connection& c) {
    // A refused connection is drained for 5 seconds from the refusal.
    if (c.stage == Connection::Stage::kDraining) return c.accepted + std::chrono::seconds(5);
    return c.accepted + (c.stage == Connection::Stage::kHead ? kHeadDeadline : kRequestDeadline);
  }

  void Accept(std::list<Connection>& connections) {
    while (true) {
      const int fd = ::accept4(listening.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      // Accepts until the queue is empty or accept fails; what is left is picked up at the next
      // poll.
      if (fd < 0) return;
      Connection c;
      c.fd = UniqueFd(fd);
      if (connections.size() >= kMaxConnections) {
        // The refused connection is destroyed at the end of this iteration, closing its socket
        // right after the 503.
        Refuse(c, 503);
        continue;  // closed at once: no room to drain
      }
      connections.push_back(std::move(c));
    }
  }

  void Loop() {
    std::list<Connection> connections;
    std::vector<pollfd> polled;
    std::vector<std::list<Connection>::iterator> owners;
    while (!stopping) {
      // Slots 0 and 1 are the listening socket and the wake pipe, and connection i sits at slot i
      // + 2; owners maps the slots back.
      polled.assign({{listening.Get(), POLLIN, 0}, {wake_read.Get(), POLLIN, 0}});
      owners.clear();
      // Poll waits at most 60 seconds, even with no connections.
      auto next_deadline = Clock::now() + std::chrono::seconds(60);
      for (auto it = connections.begin(); it != connections.end(); ++it) {
        polled.push_back({it->fd.Get(), POLLIN, 0});
        owners.push_back(it);
        next_deadline = std::min(next_deadline, Deadline(*it));
      }
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_deadline - Clock::now());
      // Adding 1 ms rounds the wait up so that poll does not wake just before a deadline. The
      // clamp keeps the timeout between 0 and 60,000 ms.
      const int timeout = static_cast<int>(std::clamp<long long>(wait.count() + 1, 0, 60'000));
      if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) break;
      if (stopping) break;
      for (std::size_t i = 0; i < owners.size(); ++i) {
        if (polled[i + 2].revents == 0) continue;
        // Erasing from a list invalidates only that iterator, so the other owners stay valid.
        if (!ReadFrom(*owners[i], *this)) connections.erase(owners[i]);
      }
      const auto now = Clock::now();
      for (auto it = connections.begin(); it != connections.end();) {
        if (now < Deadline(*it)) {
          ++it;
        } else if (it->stage == Connection::Stage::kDraining) {
          it = connections.erase(it);
        } else {
          Refuse(*it, 408);
          it = connections.erase(it);  // a peer this slow is not drained
        }
      }
      // New connections are accepted after the pass, so they join the next poll set.
      if (polled[0].revents != 0) Accept(connections);
    }
  }
};

HttpServer::HttpServer() : impl_(std::make_unique<Impl>()) {
  int pipe_fds[2];
  // The pipe is non-blocking so that Stop's write never blocks.
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create a pipe");
  impl_->wake_read = UniqueFd(pipe_fds[0]);
  impl_->wake_write = UniqueFd(pipe_fds[1]);
}

HttpServer::~HttpServer() = default;

// A later registration for the same method and path replaces the earlier one.
void HttpServer::Get(std::string path, HttpHandler handler) { impl_->routes[{"GET", std::move(path)}] = std::move(handler); }
void HttpServer::Post(std::string path, HttpHandler handler) {
  impl_->routes[{"POST", std::move(path)}] = std::move(handler);
}

int HttpServer::Listen(int port) {
  const std::string address = "127.0.0.1:" + std::to_string(port);
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.Get() < 0) throw std::runtime_error("cannot create a socket: " + std::string(std::strerror(errno)));
  const int yes = 1;
  // SO_REUSEADDR lets a restart bind while old connections are still in TIME_WAIT.
  setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in bound{};
  bound.sin_family = AF_INET;
  bound.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bound.sin_port = htons(static_cast<std::uint16_t>(port));
  // A busy client machine opens many connections at once: a long queue.
  constexpr int kBacklog = 128;
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&bound), sizeof(bound)) != 0 || ::listen(fd.Get(), kBacklog) != 0) {
    throw std::runtime_error("cannot listen on " + address + ": " + std::strerror(errno));
  }
  socklen_t length = sizeof(bound);
  // For port 0 the kernel picks a free port; getsockname reads back the chosen one, which is
  // returned.
  getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&bound), &length);
  impl_->listening = std::move(fd);
  return ntohs(bound.sin_port);
}

void HttpServer::Run() {
  std::vector<std::jthread> workers;
  // The workers start before the loop. The jthreads join when workers goes out of scope at the end
  // of Run, after workers_done is set and notified.
  for (std::size_t i = 0; i < kWorkers; ++i) workers.emplace_back([this] { impl_->Work(); });
  impl_->Loop();
  {
    const std::lock_guard lock(impl_->mutex);
    impl_->workers_done = true;
  }
  impl_->ready.notify_all();
}

void HttpServer::Stop() {
  impl_->stopping = true;
  const char byte = 1;
  (void)::write(impl_->wake_write.Get(), &byte, 1);
}

}  // namespace vantrel::service
