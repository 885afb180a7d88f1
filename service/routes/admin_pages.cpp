/*
 * Renders the administration pages as HTML: a paged report table with links to the neighbouring
 * pages and to CSV and JSON forms of the same page, and the start page summing up installs, gaps
 * and updates. Headings, captions, cell texts, link paths and link texts go through HtmlEscape;
 * `above`, `filter` and `rel` are inserted as given. ReportPath builds every paging link from the
 * table's name and per_page and the caller's filter, so moving between pages keeps the view.
 */
#include "routes/admin_pages.h"

#include <algorithm>

#include "routes/pages.h"

namespace vantrel::service {
namespace {

std::int64_t PageCount(const ReportTable& table) {
  // per_page is at least 1, so there is no division by zero; example: total 45 at 20 per page
  // gives (45 + 19) / 20 = 3 pages, and an empty table still has 1.
  const std::int64_t per_page = std::max<std::int64_t>(table.span.per_page, 1);
  return std::max<std::int64_t>(1, (table.total + per_page - 1) / per_page);
}

std::string Cell(const ReportCell& cell) {
  // Numbers get the count class; texts are escaped.
  if (const auto* number = std::get_if<std::int64_t>(&cell)) return "<td class=\"count\">" + std::to_string(*number) + "</td>";
  return "<td>" + HtmlEscape(std::get<std::string>(cell)) + "</td>";
}

std::string TableHtml(const ReportTable& table, std::string_view caption) {
  std::string html = "<table>\n<caption>" + HtmlEscape(caption) + "</caption>\n<thead><tr>";
  for (const ReportColumn& column : table.columns) html += "<th scope=\"col\">" + HtmlEscape(column.heading) + "</th>";
  html += "</tr></thead>\n<tbody>\n";
  for (const auto& cells : table.rows) {
    html += "<tr>";
    for (const ReportCell& cell : cells) html += Cell(cell);
    html += "</tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

std::string Link(const std::string& path, std::string_view text, std::string_view rel = {}) {
  std::string html = "<a href=\"" + HtmlEscape(path) + "\"";
  if (!rel.empty()) html += " rel=\"" + std::string(rel) + "\"";
  return html + ">" + HtmlEscape(text) + "</a>";
}

std::string Navigation() {
  return "<nav aria-label=\"Reports\"><p>" + Link("/admin/", "Start") + Link("/admin/gaps", "Catalogue gaps") +
         Link("/admin/updates", "Updates most needed") + Link("/admin/packages", "Packages") +
         Link("/admin/windows", "Installs by Windows") + Link("/admin/clients", "Installs by client version") +
         "</p></nav>\n";
}

}  // namespace

std::string ReportPath(const ReportTable& table, std::int64_t page, std::string_view filter, std::string_view format) {
  std::string path = "/admin/";
  path += table.name;
  path += "?page=";
  path += std::to_string(page);
  path += "&per_page=";
  path += std::to_string(table.span.per_page);
  // `filter` follows an '&' as given, e.g. a table named gaps, page 2, per_page 50 and format csv
  // give "/admin/gaps?page=2&per_page=50&format=csv".
  if (!filter.empty()) (path += '&') += filter;
  if (!format.empty()) (path += "&format=") += format;
  return path;
}

std::string AdminReportPage(const ReportTable& table, std::string_view intro, std::string_view above,
                            std::string_view filter) {
  const std::int64_t page = table.span.page;
  const std::int64_t pages = PageCount(table);
  std::string body = Navigation() + "<h1>" + HtmlEscape(table.title) + "</h1>\n<p>" + HtmlEscape(intro) + "</p>\n";
  body += above;
  if (table.rows.empty()) {
    // A page past the end of the rows says so rather than showing an empty table.
    body += "<p>Nothing to show" + std::string(page > 1 ? " on this page." : ".") + "</p>\n";
  } else {
    body += TableHtml(table, std::string(table.title) + ", page " + std::to_string(page) + " of " + std::to_string(pages));
  }
  body += "<nav aria-label=\"Pages\"><p>";
  // Previous is clamped to the last page, so page 9 of 3 links back to page 3, where rows exist.
  if (page > 1) body += Link(ReportPath(table, std::min(page - 1, pages), filter), "Previous page", "prev");
  // Next appears only before the last page.
  if (page < pages) body += Link(ReportPath(table, page + 1, filter), "Next page", "next");
  body += Link(ReportPath(table, page, filter, "csv"), "This page as CSV") +
          Link(ReportPath(table, page, filter, "json"), "This page as JSON") + "</p></nav>\n";
  return HtmlPage(std::string(table.title) + " - Vantrel administration", body);
}

std::string AdminIndexPage(std::int64_t installs, const ReportTable& gaps, const ReportTable& updates, bool recounting) {
  // "1 install reports" but "2 installs report".
  std::string body = Navigation() + "<h1>Vantrel administration</h1>\n<p class=\"summary\">" + std::to_string(installs) +
                     (installs == 1 ? " install reports" : " installs report") +
                     " to this service, each counted by its last scan.</p>\n";
  // Shown while `recounting` is set.
  if (recounting) {
    body += "<p>The catalogue has changed: the counts are being brought up to date with it, install by install.</p>\n";
  }
  body += "<h2>Packages to add next</h2>\n";
  // The caller decides which rows `gaps` and `updates` hold; an empty table shows a sentence
  // instead.
  body += gaps.rows.empty() ? std::string("<p>Every device fits a package of the catalogue.</p>\n")
                            : TableHtml(gaps, "The devices most installs have that no package fits");
  body += "<p>" + Link("/admin/gaps", "All catalogue gaps") + "</p>\n<h2>Updates most needed</h2>\n";
  body += updates.rows.empty() ? std::string("<p>No install needs an update from the catalogue.</p>\n")
                               : TableHtml(updates, "The packages that update the most installs");
  body += "<p>" + Link("/admin/updates", "All updates") + "</p>\n";
  return HtmlPage("Vantrel administration", body);
}

}  // namespace vantrel::service
