#pragma once
// The administrator's pages under /admin/: the fleet's reports in HTML, JSON
// or CSV (by ?format= or the Accept header), a page at a time, to the
// administrators of the --admin-users file only, and only over TLS or this
// machine's loopback. Nothing here changes anything.

#include <functional>
#include <optional>
#include <string>

#include "http/http_types.h"
#include "reports/fleet_reports.h"
#include "routes/admin_login.h"
#include "routes/report_formats.h"

namespace vantrel::service {

class AdminRoutes {
 public:
  // `recounting` says whether the counts are being brought up to date with a changed catalogue.
  AdminRoutes(FleetReports& reports, AdminLogin& login, std::function<bool()> recounting = {})
      : reports_(reports), login_(login), recounting_(std::move(recounting)) {}
  void Install(RouteTable& routes);

  // A report's page, with what its HTML says above the table.
  struct Report {
    ReportTable table;
    std::string intro, above, filter;
  };

 private:
  // Whether the request is an administrator's; otherwise `response` says why not.
  bool Admit(const HttpRequest& request, HttpResponse& response);
  void Serve(const HttpRequest& request, HttpResponse& response);
  // The report `name` on the page `span`; nullopt for no such report.
  std::optional<Report> ReportNamed(const std::string& name, PageSpan span, const std::string& status);
  void ServeIndex(const std::string& format, HttpResponse& response);

  FleetReports& reports_;
  AdminLogin& login_;
  std::function<bool()> recounting_;
};

}  // namespace vantrel::service
