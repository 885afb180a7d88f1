#pragma once
// The service's pages over one database.

#include <mutex>
#include <string>

#include "database.h"
#include "http_server.h"

namespace vantrel::service {

// A new install GUID: 128 random bits as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string NewGuid();

class ServiceRoutes {
 public:
  explicit ServiceRoutes(Database& database) : database_(database) {}
  void Install(HttpServer& server);

 private:
  void StoreUpload(const HttpRequest& request, HttpResponse& response);
  void ServeResultsPage(const HttpRequest& request, HttpResponse& response);

  Database& database_;
  std::mutex mutex_;  // one connection, one writer at a time
};

}  // namespace vantrel::service
