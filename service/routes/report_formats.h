#pragma once
// A page of a fleet report as a table, written as JSON or CSV (the HTML is
// admin_pages.h's). Every text is the database's, from uploads or vendors'
// files: escaped for its format, never trusted.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "reports/fleet_reports.h"

namespace vantrel::service {

struct ReportColumn {
  std::string_view key;      // in JSON and the CSV header: "hardwareId"
  std::string_view heading;  // on the page: "First hardware ID"
};

using ReportCell = std::variant<std::string, std::int64_t>;

struct ReportTable {
  std::string_view name;   // "gaps": its path under /admin/
  std::string_view title;  // "Catalogue gaps"
  std::vector<ReportColumn> columns;
  std::vector<std::vector<ReportCell>> rows;
  std::int64_t total = 0;  // rows over all pages
  PageSpan span;
};

ReportTable GapsTable(const ReportPage<GapRow>& page, PageSpan span);
ReportTable UpdatesTable(const ReportPage<UpdateRow>& page, PageSpan span);
ReportTable PackagesTable(const ReportPage<PackageRow>& page, PageSpan span);
ReportTable WindowsTable(const InstallsReport& report, PageSpan span);
ReportTable ClientsTable(const InstallsReport& report, PageSpan span);

// {"report", "page", "perPage", "total", "rows": [{key: value, …}]}.
std::string ReportJson(const ReportTable& table);
// A header line of the keys, then a line per row; CRLF line ends (RFC 4180).
std::string ReportCsv(const ReportTable& table);
// One CSV field: quoted where it holds a comma, a quote or a line end. A text
// a spreadsheet would run as a formula (=, +, -, @ first) is written after an
// apostrophe, so that opening the file never runs what a client uploaded.
std::string CsvField(const ReportCell& cell);

}  // namespace vantrel::service
