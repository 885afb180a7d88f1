#include "service_routes.h"

#include <array>
#include <cstdio>
#include <random>

#include "pages.h"
#include "registry/unicode.h"

namespace vantrel::service {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";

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

void ServiceRoutes::Install(HttpServer& server) {
  server.Post("/VantrelCatch.asp", [this](const auto& request, auto& response) { StoreUpload(request, response); });
  server.Get("/UserCatch.asp", [this](const auto& request, auto& response) { ServeResultsPage(request, response); });
  server.Get("/results.json", [this](const auto& request, auto& response) { ServeResultsJson(request, response); });
  server.Get("/Join.asp", [](const auto&, auto& response) { response.Set(200, JoinPage(), kHtml); });
  server.Get("/Password.asp", [](const auto&, auto& response) { response.Set(200, PasswordPage(), kHtml); });
}

void ServiceRoutes::StoreUpload(const HttpRequest& request, HttpResponse& response) {
  std::string error;
  const auto upload = ParseUploadBody(request.body, error);
  if (!upload) {
    response.Set(400, "bad upload: " + ValidUtf8(error) + "\n", kText);
    return;
  }
  const std::lock_guard lock(mutex_);
  // An install this service no longer knows (a lost or replaced database, a
  // damaged setting) starts afresh with a new GUID, so the client recovers.
  const bool known = !upload->guid.empty() && database_.KnowsGuid(upload->guid);
  const std::string guid = known ? upload->guid : NewGuid();
  if (!database_.StoreSubmission(guid, !known, *upload)) {
    response.Set(503, "the submission could not be stored; try again\n", kText);
    return;
  }
  response.Set(200, guid, kText);
}

std::optional<Results> ServiceRoutes::JudgedResults(const HttpRequest& request) {
  const std::string guid = request.Param("guid");
  std::optional<Submission> submission;
  {
    const std::lock_guard lock(mutex_);
    submission = database_.LastSubmission(guid);
  }
  if (!submission) return std::nullopt;
  return JudgeSubmission(guid, *submission, catalogue_);
}

void ServiceRoutes::ServeResultsPage(const HttpRequest& request, HttpResponse& response) {
  const auto results = JudgedResults(request);
  if (!results) {
    response.Set(404, MessagePage("Not found", "There is no scan for this install."), kHtml);
    return;
  }
  response.Set(200, ResultsPage(*results), kHtml);
}

void ServiceRoutes::ServeResultsJson(const HttpRequest& request, HttpResponse& response) {
  const auto results = JudgedResults(request);
  if (!results) {
    response.Set(404, R"({"error": "unknown install"})", kJson);
    return;
  }
  response.Set(200, ResultsJson(*results), kJson);
}

}  // namespace vantrel::service
