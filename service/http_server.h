#pragma once
// A small HTTP/1.1 server for the service's few pages, bound to 127.0.0.1.
// One thread reads every connection without blocking, each within a deadline
// and the limits of limits.h; a complete request goes to a pool of workers,
// so peers that send slowly never hold a worker. Every answer closes its
// connection.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::service {

struct HttpRequest {
  std::string method;
  std::string path;                            // without the query
  std::map<std::string, std::string> query;    // form-decoded; the first of repeated names
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The query parameter, or the empty text.
  [[nodiscard]] std::string Param(std::string_view name) const;
  // The header's value (names without regard to case), or the empty text.
  [[nodiscard]] std::string Header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/plain; charset=utf-8";
  std::string body;

  void Set(int code, std::string content, std::string type) {
    status = code;
    body = std::move(content);
    content_type = std::move(type);
  }
};

using HttpHandler = std::function<void(const HttpRequest&, HttpResponse&)>;

class HttpServer {
 public:
  HttpServer();
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void Get(std::string path, HttpHandler handler);
  void Post(std::string path, HttpHandler handler);

  // Listens on 127.0.0.1:`port` (0: a free one); returns the port. Throws
  // std::runtime_error naming the address when it cannot.
  int Listen(int port);
  // Serves until Stop(); call after Listen.
  void Run();
  // From any thread.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Percent-decoding of application/x-www-form-urlencoded text: "+" is a blank,
// "%XX" a byte; a "%" without two hex digits stays as it is.
std::string FormDecode(std::string_view text);

}  // namespace vantrel::service
