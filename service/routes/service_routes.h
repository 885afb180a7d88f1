#pragma once
// The service's pages over one database. Requests run on several workers at
// once, each on a session of its own from the database's pool.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "reports/fleet_tallies.h"
#include "submissions/submission_store.h"
#include "routes/install_rate.h"
#include "routes/results.h"
#include "http/http_types.h"

namespace vantrel::service {

// Runs `serve`; a database that fails meanwhile gets 503, so the client tries again later.
void WithDatabase(HttpResponse& response, const std::function<void()>& serve);

class ServiceRoutes {
 public:
  // Without a catalogue every device is "not in the catalogue". Each upload
  // is counted in `tallies`' reports, when given.
  explicit ServiceRoutes(SubmissionStore& submissions, catalogue::Catalogue* catalogue = nullptr,
                         int new_installs_per_hour = kDefaultNewInstallsPerHour, FleetTallies* tallies = nullptr)
      : submissions_(submissions), catalogue_(catalogue), new_installs_(new_installs_per_hour), tallies_(tallies) {}
  void Install(RouteTable& routes);

 private:
  class UploadBody;
  void StoreUpload(const std::optional<Upload>& upload, const std::string& error, const std::string& client,
                   HttpResponse& response);
  void Count(const std::string& guid, std::int64_t id, const Upload& upload);
  void ServeResultsPage(const HttpRequest& request, HttpResponse& response);
  void ServeResultsJson(const HttpRequest& request, HttpResponse& response);
  // /drivers/<package id>.zip
  void ServeDownload(const HttpRequest& request, HttpResponse& response);
  // /healthz: "ok" while the database answers within a second.
  void ServeHealth(HttpResponse& response);
  // The judged last submission of the request's "guid"; nullopt for an unknown install.
  std::optional<Results> JudgedResults(const HttpRequest& request);

  SubmissionStore& submissions_;
  catalogue::Catalogue* catalogue_;
  NewInstallLimiter new_installs_;
  FleetTallies* tallies_;
};

}  // namespace vantrel::service
