#pragma once
// The service's HTTP routes over one database.

#include <httplib.h>

#include <mutex>
#include <string>

#include "database.h"

namespace vantrel::service {

// A new install GUID: 128 random bits as {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string NewGuid();

// Lets `server`, already bound to `port`, queue as many connections as a busy
// client machine opens at once, and serve them on enough threads.
void WidenListenQueue(httplib::Server& server, int port);

class ServiceRoutes {
 public:
  explicit ServiceRoutes(Database& database) : database_(database) {}
  void Install(httplib::Server& server);

 private:
  void Catch(const httplib::Request& request, httplib::Response& response);
  void Results(const httplib::Request& request, httplib::Response& response);

  Database& database_;
  std::mutex mutex_;  // one connection, one writer at a time
};

}  // namespace vantrel::service
