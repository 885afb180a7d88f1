/*
 * Reads the report tables one page at a time. Each method leases one session, counts every
 * matching row for the page total, then reads one page whose ordering includes tie-breakers so
 * that pages do not overlap. The package reports share one column list, one join that picks each
 * file's worst signature, and ReadPackage to read those columns back.
 */
#include "reports/fleet_reports.h"

#include <algorithm>

namespace vantrel::service {
namespace {

// A page never holds more than this many rows, whatever is asked.
constexpr std::int64_t kMaxPerPage = 1000;

// per_page is clamped to 1..1000, and a page below 1 reads as 1. Page 3 at 50 per page skips 100
// rows; 5000 per page on page 2 reads 1000 rows after skipping 1000.
std::int64_t Limit(PageSpan span) { return std::clamp<std::int64_t>(span.per_page, 1, kMaxPerPage); }
std::int64_t Offset(PageSpan span) { return (std::max<std::int64_t>(span.page, 1) - 1) * Limit(span); }

// An INF's version, and the worst signature of the catalogues it names
// (invalid, then unsigned, untrusted, trusted): what the operator must see.
constexpr const char* kPackageColumns =
    "f.path, (SELECT e.version_text FROM catalog_entries e WHERE e.file_id = f.id LIMIT 1), f.provider, "
    "COALESCE(s.status, 'unsigned'), s.signer, s.problem";
// Orders a file's signatures invalid, unsigned, untrusted, then any other status, breaking ties by
// id, and joins only the first. A file with no signatures joins NULLs, which the COALESCE in
// kPackageColumns shows as 'unsigned'.
constexpr const char* kWorstSignature =
    "LEFT JOIN catalog_signatures s ON s.id = (SELECT w.id FROM catalog_signatures w WHERE w.file_id = f.id "
    "ORDER BY CASE w.status WHEN 'invalid' THEN 0 WHEN 'unsigned' THEN 1 WHEN 'untrusted' THEN 2 ELSE 3 END, w.id "
    "LIMIT 1)";

// Reads what kPackageColumns select.
void ReadPackage(const SqlRows& rows, std::size_t r, std::string& inf, std::string& version, std::string& provider,
                 PackageSignature& signature) {
  // Columns 0 to 5 follow kPackageColumns, so each caller reads its own extra columns from index 6
  // on.
  inf = rows.Text(r, 0);
  version = rows.Text(r, 1);
  provider = rows.Text(r, 2);
  signature = {rows.Text(r, 3), rows.Text(r, 4), rows.Text(r, 5)};
}

}  // namespace

ReportPage<GapRow> FleetReports::Gaps(PageSpan span) {
  const SessionPool::Lease session = pool_.Acquire();
  ReportPage<GapRow> page;
  // The count covers the whole table, so total counts rows on all pages while LIMIT and OFFSET cut
  // the page below.
  page.total = session->Query("SELECT COUNT(*) FROM report_gaps").Integer(0, 0);
  const SqlRows rows = session->Query(
      "SELECT bus, vendor, product, hardware_id, class, name, installs, devices FROM report_gaps "
      "ORDER BY installs DESC, bus, vendor, product, hardware_id LIMIT $1 OFFSET $2",
      {Limit(span), Offset(span)});
  for (std::size_t r = 0; r < rows.Size(); ++r) {
    page.rows.push_back({rows.Text(r, 0), rows.Text(r, 1), rows.Text(r, 2), rows.Text(r, 3), rows.Text(r, 4),
                         rows.Text(r, 5), rows.Integer(r, 6), rows.Integer(r, 7)});
  }
  return page;
}

ReportPage<UpdateRow> FleetReports::Updates(PageSpan span) {
  const SessionPool::Lease session = pool_.Acquire();
  // Counts of a package no longer in the catalogue stay until the recount, unshown.
  const std::string from = std::string(" FROM report_packages r JOIN catalog_files f ON f.path = r.inf ") +
                           kWorstSignature + " WHERE r.installs > 0 OR r.outranked > 0";
  ReportPage<UpdateRow> page;
  // The count and the page share from, so total counts exactly the rows that paging walks. The
  // inner join drops packages whose INF is no longer a catalogue file, and the WHERE drops rows
  // with nothing counted.
  page.total = session->Query("SELECT COUNT(*)" + from).Integer(0, 0);
  const SqlRows rows = session->Query(std::string("SELECT ") + kPackageColumns + ", r.installs, r.outranked" + from +
                                          " ORDER BY r.installs DESC, r.outranked DESC, r.inf LIMIT $1 OFFSET $2",
                                      {Limit(span), Offset(span)});
  for (std::size_t r = 0; r < rows.Size(); ++r) {
    UpdateRow& row = page.rows.emplace_back();
    ReadPackage(rows, r, row.inf, row.version, row.provider, row.signature);
    row.installs = rows.Integer(r, 6);
    row.outranked = rows.Integer(r, 7);
  }
  return page;
}

ReportPage<PackageRow> FleetReports::Packages(PageSpan span, const std::string& only_status) {
  const SessionPool::Lease session = pool_.Acquire();
  // The left join keeps packages that no install uses, with 0 devices. Files with a problem are
  // left out, and an empty only_status lets every signature through.
  const std::string from = std::string(" FROM catalog_files f LEFT JOIN report_packages r ON r.inf = f.path ") +
                           kWorstSignature + " WHERE f.problem = '' AND ($1 = '' OR COALESCE(s.status, 'unsigned') = $1)";
  ReportPage<PackageRow> page;
  // The count binds only $1; the page query adds $2 and $3 for the limit and offset.
  page.total = session->Query("SELECT COUNT(*)" + from, {only_status}).Integer(0, 0);
  const SqlRows rows = session->Query(std::string("SELECT ") + kPackageColumns + ", COALESCE(r.devices, 0)" + from +
                                          " ORDER BY COALESCE(r.devices, 0) DESC, f.path LIMIT $2 OFFSET $3",
                                      {only_status, Limit(span), Offset(span)});
  for (std::size_t r = 0; r < rows.Size(); ++r) {
    PackageRow& row = page.rows.emplace_back();
    ReadPackage(rows, r, row.inf, row.version, row.provider, row.signature);
    row.devices = rows.Integer(r, 6);
  }
  return page;
}

InstallsReport FleetReports::Installs(PageSpan span) {
  const SessionPool::Lease session = pool_.Acquire();
  InstallsReport report;
  // One query gives the installs summed over the client versions, the number of client rows and
  // the number of Windows rows. Those row counts are the totals that the two lists page through.
  const SqlRows totals = session->Query(
      "SELECT COALESCE(SUM(installs), 0), COUNT(*), (SELECT COUNT(*) FROM report_windows) FROM report_clients");
  report.installs = totals.Integer(0, 0);
  report.clients.total = totals.Integer(0, 1);
  report.windows.total = totals.Integer(0, 2);
  const SqlRows windows = session->Query(
      "SELECT version, architecture, installs FROM report_windows ORDER BY installs DESC, version, architecture "
      "LIMIT $1 OFFSET $2",
      {Limit(span), Offset(span)});
  for (std::size_t r = 0; r < windows.Size(); ++r) {
    report.windows.rows.push_back({windows.Text(r, 0), windows.Text(r, 1), windows.Integer(r, 2)});
  }
  // The same span pages this list independently of the Windows list. Client rows leave
  // architecture empty.
  const SqlRows clients = session->Query(
      "SELECT version, installs FROM report_clients ORDER BY installs DESC, version LIMIT $1 OFFSET $2",
      {Limit(span), Offset(span)});
  for (std::size_t r = 0; r < clients.Size(); ++r) {
    report.clients.rows.push_back({clients.Text(r, 0), {}, clients.Integer(r, 1)});
  }
  return report;
}

}  // namespace vantrel::service
