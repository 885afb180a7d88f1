#include "routes/service_routes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "catalogue/package_id.h"
#include "model/random_id.h"
#include "model/upload_parser.h"
#include "routes/pages.h"
#include "text/unicode.h"

namespace vantrel::service {
namespace {

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";
// For balancers and monitors, not for the client.
constexpr const char* kHealthPath = "/healthz";
constexpr std::chrono::seconds kHealthWait{1};

// 503 with the moment to come back: a passing state, not a fault of the request.
void TryAgainLater(HttpResponse& response, const std::string& why) {
  response.Set(503, why + "; try again\n", kText);
  response.headers.emplace_back("Retry-After", "5");
}

}  // namespace

// The upload, parsed as it arrives and stored when it is whole.
class ServiceRoutes::UploadBody : public RequestBody {
 public:
  UploadBody(ServiceRoutes& routes, std::string client) : routes_(routes), client_(std::move(client)) {}
  void Take(std::string_view bytes) override { parser_.Feed(bytes); }
  [[nodiscard]] std::size_t MemoryUse() const override { return parser_.MemoryUse(); }
  void Finish(HttpResponse& response) override {
    std::string error;
    const auto upload = parser_.Finish(error);
    routes_.StoreUpload(upload, error, client_, response);
  }

 private:
  ServiceRoutes& routes_;
  std::string client_;
  UploadParser parser_;
};

void ServiceRoutes::Install(RouteTable& routes) {
  routes.Post(std::string(kUploadPath),
              [this](const HttpRequest& request) { return std::make_unique<UploadBody>(*this, request.peer); });
  routes.Get(std::string(kResultsPath), [this](const auto& request, auto& response) {
    WithDatabase(response, [&] { ServeResultsPage(request, response); });
  });
  routes.Get(std::string(kResultsJsonPath), [this](const auto& request, auto& response) {
    WithDatabase(response, [&] { ServeResultsJson(request, response); });
  });
  routes.GetUnder(std::string(kDriversPath), [this](const auto& request, auto& response) {
    WithDatabase(response, [&] { ServeDownload(request, response); });
  });
  routes.GetForAnyHost(kHealthPath, [this](const auto&, auto& response) { ServeHealth(response); });
  HttpResponse join, password;
  join.Set(200, JoinPage(), kHtml);
  password.Set(200, PasswordPage(), kHtml);
  routes.GetFixed(std::string(kJoinPath), std::move(join));
  routes.GetFixed(std::string(kPasswordPath), std::move(password));
}

void ServiceRoutes::StoreUpload(const std::optional<Upload>& upload, const std::string& error, const std::string& client,
                                HttpResponse& response) {
  if (!upload) {
    response.Set(400, "bad upload: " + ValidUtf8(error) + "\n", kText);
    return;
  }
  WithDatabase(response, [&] {
    // An install this service no longer knows (a lost or replaced database, a
    // damaged setting) starts afresh with a new GUID, so the client recovers.
    const bool known = !upload->guid.empty() && submissions_.KnowsGuid(upload->guid);
    if (!known) {
      if (const auto wait = new_installs_.Take(client); wait.count() > 0) {
        response.Set(429, "too many new installs from this address; try again later\n", kText);
        response.headers.emplace_back("Retry-After", std::to_string(wait.count()));
        return;
      }
    }
    const std::string guid = known ? upload->guid : NewGuid();
    const std::int64_t id = submissions_.StoreSubmission(guid, !known, *upload);
    response.Set(200, guid, kText);
    if (tallies_ != nullptr) Count(guid, id, *upload);
  });
}

// The upload is stored: a failure to count it is the reports' (mended at the
// install's next upload), not the client's.
void ServiceRoutes::Count(const std::string& guid, std::int64_t id, const Upload& upload) {
  try {
    tallies_->Count(guid, {id, upload.os, upload.machine, upload.app_version, upload.devices});
  } catch (const DatabaseError& error) {
    std::fprintf(stderr, "vantrel-service: the reports do not count an upload: %s\n", error.what());
  }
}

void WithDatabase(HttpResponse& response, const std::function<void()>& serve) {
  try {
    serve();
  } catch (const DatabaseError& error) {
    std::fprintf(stderr, "vantrel-service: database: %s\n", error.what());
    TryAgainLater(response, "the database is unavailable");
  }
}

std::optional<Results> ServiceRoutes::JudgedResults(const HttpRequest& request) {
  const std::string guid = request.Param(upload_fields::kGuid);
  // Not an install's GUID, and not text every database takes.
  if (guid != ValidUtf8(guid)) return std::nullopt;
  const std::optional<Submission> submission = submissions_.LastSubmission(guid);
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

void ServiceRoutes::ServeDownload(const HttpRequest& request, HttpResponse& response) {
  const auto id = catalogue::PackageIdOfPath(request.path);
  if (!id || catalogue_ == nullptr) {
    response.Set(404, "no such driver package\n", kText);
    return;
  }
  try {
    const catalogue::PackageDownload download = catalogue_->Download(*id);
    response.status = 200;
    response.content_type = "application/zip";
    response.file = download.zip;
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"driver-" + id->substr(0, 8) + ".zip\"");
  } catch (const catalogue::PackageChanged& changed) {
    response.Set(409, std::string(changed.what()) + "\n", kText);
  } catch (const catalogue::PackageError&) {
    response.Set(404, "no such driver package\n", kText);
  }
}

// The catalogue needs no check: it is read before the listeners open.
void ServiceRoutes::ServeHealth(HttpResponse& response) {
  try {
    submissions_.Ping(kHealthWait);
    response.Set(200, "ok\n", kText);
  } catch (const DatabaseError&) {
    // The balancer's business, not logged; and any peer may ask, so the
    // database's own words (its host, its port) stay in the service.
    response.Set(503, "database unavailable\n", kText);
  }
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
