/*
 * Serves uploads, results pages and their JSON over one database object shared by every request,
 * with one mutex around each use of it. An upload is fed to the parser chunk by chunk and stored
 * on Finish. The results routes read the last submission under the lock and judge it after the
 * lock is released. NewGuid gives a fresh random identity to each install the database does not
 * know.
 */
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
  // Four words from std::random_device fill a braced 8-4-4-4-12 hex layout; words[1] and words[2]
  // are each split into their high and low 16 bits.
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%04X-%04X%08X}", words[0], words[1] >> 16, words[1] & 0xFFFF,
                words[2] >> 16, words[2] & 0xFFFF, words[3]);
  return text;
}

// The upload, parsed as it arrives and stored when it is whole.
class ServiceRoutes::UploadBody : public RequestBody {
 public:
  explicit UploadBody(ServiceRoutes& routes) : routes_(routes) {}
  // Each chunk goes straight to the parser as it arrives; this class buffers nothing itself.
  void Take(std::string_view bytes) override { parser_.Feed(bytes); }
  [[nodiscard]] std::size_t MemoryUse() const override { return parser_.MemoryUse(); }
  void Finish(HttpResponse& response) override {
    std::string error;
    const auto upload = parser_.Finish(error);
    // A failed parse still reaches StoreUpload, which answers 400 with the parser's error.
    routes_.StoreUpload(upload, error, response);
  }

 private:
  ServiceRoutes& routes_;
  UploadParser parser_;
};

void ServiceRoutes::Install(RouteTable& routes) {
  routes.Post("/VantrelCatch.asp", [this](const auto&) { return std::make_unique<UploadBody>(*this); });
  routes.Get("/UserCatch.asp", [this](const auto& request, auto& response) { ServeResultsPage(request, response); });
  routes.Get("/results.json", [this](const auto& request, auto& response) { ServeResultsJson(request, response); });
  // These pages are built afresh for each request.
  routes.Get("/Join.asp", [](const auto&, auto& response) { response.Set(200, JoinPage(), kHtml); });
  routes.Get("/Password.asp", [](const auto&, auto& response) { response.Set(200, PasswordPage(), kHtml); });
}

void ServiceRoutes::StoreUpload(const std::optional<Upload>& upload, const std::string& error, HttpResponse& response) {
  if (!upload) {
    response.Set(400, "bad upload: " + ValidUtf8(error) + "\n", kText);
    return;
  }
  // One lock covers both the lookup and the store, so no other request's database call runs
  // between choosing the GUID and storing under it.
  const std::lock_guard lock(mutex_);
  // An install this service no longer knows (a lost or replaced database, a
  // damaged setting) starts afresh with a new GUID, so the client recovers.
  const bool known = !upload->guid.empty() && database_.KnowsGuid(upload->guid);
  const std::string guid = known ? upload->guid : NewGuid();
  // A store that reports failure gets 503, so the client can send the upload again later.
  if (!database_.StoreSubmission(guid, !known, *upload)) {
    response.Set(503, "the submission could not be stored; try again\n", kText);
    return;
  }
  // The body is the GUID alone: a new one for an unknown install, and the client's own otherwise.
  response.Set(200, guid, kText);
}

std::optional<Results> ServiceRoutes::JudgedResults(const HttpRequest& request) {
  const std::string guid = request.Param("guid");
  std::optional<Submission> submission;
  {
    // The lock covers only the read; judging runs after it is released, so it does not hold up
    // other requests' database calls.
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
