#pragma once
// The fleet's reports, read a page at a time from the counts: never a GUID,
// a user name or a computer name, only what devices, packages and Windows
// versions the installs have, and how many.

#include <cstdint>
#include <string>
#include <vector>

#include "store/session_pool.h"

namespace vantrel::service {

struct PageSpan {
  std::int64_t page = 1;       // from 1
  std::int64_t per_page = 50;
};

template <typename Row>
struct ReportPage {
  std::vector<Row> rows;
  std::int64_t total = 0;  // rows over all pages
};

// A device that no package in the catalogue fits.
struct GapRow {
  std::string bus, vendor, product, hardware_id;  // hardware_id: empty for uploads without lists
  std::string class_name, name;                   // as one such device was uploaded
  std::int64_t installs = 0, devices = 0;
};

// A package's catalogue signature, the worst of those its INF names.
struct PackageSignature {
  std::string status;  // "trusted", "untrusted", "invalid", "unsigned"
  std::string signer, problem;
};

// A package that is the update (or the missing driver) of installs' devices.
struct UpdateRow {
  std::string inf, version, provider;
  PackageSignature signature;
  std::int64_t installs = 0;   // with a device it is the update for
  std::int64_t outranked = 0;  // where it is newer, but Windows ranks the installed driver better
};

struct PackageRow {
  std::string inf, version, provider;
  PackageSignature signature;
  std::int64_t devices = 0;  // it is the best driver for
};

struct InstallGroup {
  std::string version, architecture;  // architecture: empty for the client versions
  std::int64_t installs = 0;
};

struct InstallsReport {
  std::int64_t installs = 0;  // counted in the reports
  ReportPage<InstallGroup> windows, clients;  // most installs first
};

// Every method throws DatabaseError.
class FleetReports {
 public:
  explicit FleetReports(SessionPool& pool) : pool_(pool) {}

  // Most installs first.
  ReportPage<GapRow> Gaps(PageSpan span);
  ReportPage<UpdateRow> Updates(PageSpan span);
  // Every package of the catalogue, those serving most devices first; with
  // `only_status`, only those whose signature has it.
  ReportPage<PackageRow> Packages(PageSpan span, const std::string& only_status = {});
  // The groups of both kinds on the page `span`.
  InstallsReport Installs(PageSpan span);

 private:
  SessionPool& pool_;
};

}  // namespace vantrel::service
