#include "service_routes.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <random>

#include "pages.h"

namespace vantrel::service {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";

}  // namespace

std::string NewGuid() {
  std::random_device random;
  std::array<unsigned, 4> words{};
  for (auto& word : words) word = random();
  char text[40];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%04X-%04X%08X}", words[0], words[1] >> 16, words[1] & 0xFFFF,
                words[2] >> 16, words[2] & 0xFFFF, words[3]);
  return text;
}

void WidenListenQueue(httplib::Server& server, int port) {
  constexpr int kBacklog = 128;
  constexpr std::size_t kThreads = 32;
  // The library's pool is made through this factory, which must hand over a new object.
  server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
  // The library listens with a queue of five and keeps its socket to itself; a
  // second listen() on the bound socket only lengthens the queue.
  for (int fd = 0; fd < 1024; ++fd) {
    int listening = 0;
    socklen_t length = sizeof(listening);
    sockaddr_in address{};
    socklen_t address_length = sizeof(address);
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_length) == 0 &&
        address.sin_family == AF_INET && ntohs(address.sin_port) == port) {
      ::listen(fd, kBacklog);
    }
  }
}

void ServiceRoutes::Install(httplib::Server& server) {
  server.set_payload_max_length(kMaxBodyBytes);
  server.Post("/VantrelCatch.asp", [this](const auto& request, auto& response) { Catch(request, response); });
  server.Get("/UserCatch.asp", [this](const auto& request, auto& response) { Results(request, response); });
  server.Get("/Join.asp", [](const auto&, auto& response) { response.set_content(JoinPage(), kHtml); });
  server.Get("/Password.asp", [](const auto&, auto& response) { response.set_content(PasswordPage(), kHtml); });
}

void ServiceRoutes::Catch(const httplib::Request& request, httplib::Response& response) {
  std::string error;
  const auto upload = ParseUploadBody(request.body, error);
  if (!upload) {
    response.status = 400;
    response.set_content("bad upload: " + error + "\n", kText);
    return;
  }
  const std::lock_guard lock(mutex_);
  const bool known = !upload->guid.empty() && database_.KnowsGuid(upload->guid);
  if (!upload->guid.empty() && !known) {
    response.status = 404;
    response.set_content("unknown install GUID\n", kText);
    return;
  }
  const std::string guid = known ? upload->guid : NewGuid();
  if (!database_.StoreSubmission(guid, !known, *upload)) {
    response.status = 503;
    response.set_content("the submission could not be stored; try again\n", kText);
    return;
  }
  response.set_content(guid, kText);
}

void ServiceRoutes::Results(const httplib::Request& request, httplib::Response& response) {
  const std::string guid = request.get_param_value("guid");
  std::optional<std::vector<UploadedDevice>> devices;
  {
    const std::lock_guard lock(mutex_);
    devices = database_.LastSubmission(guid);
  }
  if (!devices) {
    response.status = 404;
    response.set_content(MessagePage("Not found", "There is no scan for this install."), kHtml);
    return;
  }
  response.set_content(ResultsPage(guid, *devices), kHtml);
}

}  // namespace vantrel::service
