#pragma once
// Requests, answers and routes as the service's pages see them; the server
// library behind them is the web server's own business.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::service {

struct HttpRequest {
  std::string method;
  // The client's address: the peer's, or the one a trusted proxy forwarded for.
  std::string peer;
  std::string path;                            // without the query
  std::map<std::string, std::string> query;    // form-decoded; the first of repeated names
  std::vector<std::pair<std::string, std::string>> headers;
  // Over TLS, or over this machine's loopback: what no one else reads, so a password may cross it.
  bool confidential = false;

  // The query parameter, or the empty text.
  [[nodiscard]] std::string Param(std::string_view name) const;
  // The header's value (names without regard to case), or the empty text.
  [[nodiscard]] std::string Header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // beyond the content type
  // When set, the answer is this file's bytes, streamed from disk; `body` is not sent.
  std::filesystem::path file;
  // The administrator the request was served to, for the access log.
  std::string user;

  void Set(int code, std::string content, std::string type) {
    status = code;
    body = std::move(content);
    content_type = std::move(type);
  }
};

// A request body, handed over piece by piece as it arrives.
class RequestBody {
 public:
  virtual ~RequestBody() = default;
  virtual void Take(std::string_view bytes) = 0;
  // What it holds, in bytes; the server refuses bodies past its budget.
  [[nodiscard]] virtual std::size_t MemoryUse() const = 0;
  virtual void Finish(HttpResponse& response) = 0;
};

using PageHandler = std::function<void(const HttpRequest&, HttpResponse&)>;
using BodyHandler = std::function<std::unique_ptr<RequestBody>(const HttpRequest&)>;

class RouteTable {
 public:
  void Get(std::string path, PageHandler handler) { pages_[std::move(path)] = std::move(handler); }
  // A page that is the same for every request: answered at once, never
  // waiting behind the pages that need the database.
  void GetFixed(std::string path, HttpResponse page) { fixed_[std::move(path)] = std::move(page); }
  void Post(std::string path, BodyHandler handler) { bodies_[std::move(path)] = std::move(handler); }
  // A page answered whatever Host the request names: asked for by balancers
  // and monitors by address, never by a browser's page.
  void GetForAnyHost(std::string path, PageHandler handler) {
    any_host_.insert(path);
    Get(std::move(path), std::move(handler));
  }
  // Every path that begins with `prefix` (as "/drivers/") and has no page of its own.
  void GetUnder(std::string prefix, PageHandler handler) { prefixes_[std::move(prefix)] = std::move(handler); }

  [[nodiscard]] const HttpResponse* FindFixed(const std::string& path) const;
  [[nodiscard]] bool ForAnyHost(const std::string& path) const { return any_host_.contains(path); }
  [[nodiscard]] const PageHandler* FindGet(const std::string& path) const;
  [[nodiscard]] const BodyHandler* FindPost(const std::string& path) const;
  // The route that serves `path`: the path itself, the prefix it falls
  // under, or "other"; a label that no peer can multiply.
  [[nodiscard]] std::string RouteOf(const std::string& path) const;
  // The methods the path takes ("GET", "POST"), for a 405's Allow; empty for an unknown path.
  [[nodiscard]] std::string Allowed(const std::string& path) const;

 private:
  std::map<std::string, HttpResponse> fixed_;
  std::map<std::string, PageHandler> pages_;
  std::map<std::string, BodyHandler> bodies_;
  std::map<std::string, PageHandler> prefixes_;
  std::set<std::string> any_host_;
};

}  // namespace vantrel::service
