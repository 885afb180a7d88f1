#pragma once
// The administrator's pages: the fleet's reports in HTML, without scripts,
// in the results page's style.

#include <cstdint>
#include <string>
#include <string_view>

#include "routes/report_formats.h"

namespace vantrel::service {

// The path of a report's page: "/admin/gaps?page=2&per_page=50", with
// `filter` ("status=invalid", already encoded) and "format=…" when given.
std::string ReportPath(const ReportTable& table, std::int64_t page, std::string_view filter = {},
                       std::string_view format = {});

// A page of one report: what it counts (`intro`, text), any HTML `above` the
// table (a filter's links), the table, the links to other pages and to the
// same page as CSV and JSON.
std::string AdminReportPage(const ReportTable& table, std::string_view intro, std::string_view above = {},
                            std::string_view filter = {});

// The start: how many installs are counted, the first rows of the gaps and
// of the updates, and the links to every report. `recounting`: the counts
// are being brought up to date with a changed catalogue.
std::string AdminIndexPage(std::int64_t installs, const ReportTable& gaps, const ReportTable& updates, bool recounting);

}  // namespace vantrel::service
