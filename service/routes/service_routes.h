#pragma once
// The service's pages over one database. Requests run on several workers at
// once, each on a session of its own from the database's pool.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "submissions/submission_store.h"
#include "routes/install_rate.h"
#include "routes/results.h"
#include "http/http_types.h"

namespace vantrel::service {

class ServiceRoutes {
 public:
  // Without a catalogue every device is "not in the catalogue".
  explicit ServiceRoutes(SubmissionStore& submissions, catalogue::Catalogue* catalogue = nullptr,
                         int new_installs_per_hour = kDefaultNewInstallsPerHour)
      : submissions_(submissions), catalogue_(catalogue), new_installs_(new_installs_per_hour) {}
  void Install(RouteTable& routes);

 private:
  class UploadBody;
  void StoreUpload(const std::optional<Upload>& upload, const std::string& error, const std::string& client,
                   HttpResponse& response);
  void ServeResultsPage(const HttpRequest& request, HttpResponse& response);
  void ServeResultsJson(const HttpRequest& request, HttpResponse& response);
  // /drivers/<package id>.zip
  void ServeDownload(const HttpRequest& request, HttpResponse& response);
  // /healthz: "ok" while the database answers within a second.
  void ServeHealth(HttpResponse& response);
  // The judged last submission of the request's "guid"; nullopt for an unknown install.
  std::optional<Results> JudgedResults(const HttpRequest& request);
  // Runs `serve`; a database that fails meanwhile gets 503, so the client tries again later.
  static void WithDatabase(HttpResponse& response, const std::function<void()>& serve);

  SubmissionStore& submissions_;
  catalogue::Catalogue* catalogue_;
  NewInstallLimiter new_installs_;
};

}  // namespace vantrel::service
