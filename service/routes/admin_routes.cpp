/*
 * Serves the administrator's read-only report pages under /admin/. Install sends the bare "/admin"
 * to "/admin/" and routes that path and everything below it to Serve. Serve sets its cache and
 * content-policy headers, lets Admit turn away plain connections and bad or missing logins, and
 * checks the format, page, per_page and status parameters, answering 400 when one is wrong. It
 * then picks the start page or one named report from the rest of the path. Answer renders a report
 * as HTML, JSON or CSV and adds Link and X-Total-Count headers so clients can page through it.
 */
#include "routes/admin_routes.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "routes/admin_pages.h"
#include "routes/pages.h"
#include "routes/service_routes.h"
#include "text/unicode.h"

namespace vantrel::service {
namespace {

// Serve strips this prefix by its length, so the trailing slash matters: "/admin/gaps" leaves
// "gaps", and "/admin/" leaves the empty name of the start page.
constexpr std::string_view kAdminPath = "/admin/";
constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kCsv = "text/csv; charset=utf-8; header=present";
// The pages run no script and load nothing from elsewhere.
constexpr const char* kPagePolicy = "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'";
// Upper bounds that Number enforces for page and per_page; they keep a requested offset and page
// size within limits the reports are asked for.
constexpr std::int64_t kMaxPage = 1'000'000'000;
constexpr std::int64_t kMaxPerPage = 1000;
// How many rows of the gaps and of the updates the start page shows.
constexpr std::int64_t kIndexRows = 10;
// Both the check on ?status= and the filter links use this list, in this order.
constexpr std::array<std::string_view, 4> kStatuses = {"trusted", "untrusted", "invalid", "unsigned"};

// Every refusal is a whole HTML page built by MessagePage, with `why` escaped as text.
void Refuse(HttpResponse& response, int status, std::string_view title, std::string_view why) {
  response.Set(status, MessagePage(title, why), kHtml);
}

// The 401 with a Basic challenge makes a browser ask for a name and password; the charset
// parameter asks it to send them as UTF-8.
void AskToLogIn(HttpResponse& response, std::string_view why) {
  Refuse(response, 401, "Log in", why);
  response.headers.emplace_back("WWW-Authenticate", R"(Basic realm="Vantrel administration", charset="UTF-8")");
}

// A parameter that is a whole number from 1 to `most`; `fallback` when absent.
std::int64_t Number(const HttpRequest& request, std::string_view name, std::int64_t fallback, std::int64_t most) {
  const std::string text = request.Param(name);
  if (text.empty()) return fallback;
  std::int64_t value = 0;
  // from_chars accepts no sign, spaces or trailing text, and it reports overflow as an error, so
  // "+5", " 5", "5x" and "99999999999999999999" are all refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > most) {
    // The bad value is echoed cut to 40 bytes and passed through ValidUtf8, so the message stays
    // short; "0" gives "page must be a whole number from 1 to 1000000000, not '0'".
    throw std::invalid_argument(std::string(name) + " must be a whole number from 1 to " + std::to_string(most) +
                                ", not '" + ValidUtf8(text.substr(0, 40)) + "'");
  }
  return value;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The next piece of `list` up to `separator`, which it leaves.
std::string_view NextPiece(std::string_view& list, char separator) {
  // When the separator is absent, the whole rest is the piece and `list` becomes empty, which ends
  // the callers' loops.
  const std::size_t end = list.find(separator);
  const std::string_view piece = list.substr(0, end);
  list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  return Trimmed(piece);
}

// Of the media ranges of an Accept header, the format liked best: the first of
// the highest quality; HTML for none of ours.
std::string FormatAccepted(std::string_view accept) {
  std::string best = "html";
  double best_quality = 0;
  while (!accept.empty()) {
    std::string_view parameters = NextPiece(accept, ',');
    const std::string media = AsciiLower(NextPiece(parameters, ';'));
    double quality = 1;
    while (!parameters.empty()) {
      const std::string_view parameter = NextPiece(parameters, ';');
      // strtod of a malformed value such as "q=x" gives 0, which drops that range.
      if (parameter.starts_with("q=")) quality = std::strtod(std::string(parameter.substr(2)).c_str(), nullptr);
    }
    const std::string format = media == "application/json" ? "json"
                               : media == "text/csv"       ? "csv"
                               : media == "text/html"      ? "html"
                                                           : "";
    if (!format.empty() && quality > best_quality) best = format, best_quality = quality;
  }
  return best;
}

// An explicit ?format= overrides the Accept header, and a bad one is a 400 rather than a silent
// fallback.
std::string FormatOf(const HttpRequest& request) {
  const std::string asked = request.Param("format");
  if (asked.empty()) return FormatAccepted(request.Header("Accept"));
  if (asked != "html" && asked != "json" && asked != "csv") {
    throw std::invalid_argument("format must be html, json or csv, not '" + ValidUtf8(asked.substr(0, 40)) + "'");
  }
  return asked;
}

void Answer(const AdminRoutes::Report& report, const std::string& format, HttpResponse& response) {
  const ReportTable& table = report.table;
  if (format == "json") {
    response.Set(200, ReportJson(table), kJson);
  } else if (format == "csv") {
    response.Set(200, ReportCsv(table), kCsv);
    // The file name carries the report and page, e.g. "vantrel-gaps-2.csv".
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"vantrel-" + std::string(table.name) +
                                                             "-" + std::to_string(table.span.page) + ".csv\"");
  } else {
    response.Set(200, AdminReportPage(table, report.intro, report.above, report.filter), kHtml);
  }
  const std::int64_t per_page = table.span.per_page;
  // HTML is the default, so page links for HTML leave out format=; the JSON and CSV links keep it.
  const std::string shown = format == "html" ? std::string() : format;
  std::string links;
  const auto link = [&](std::int64_t page, std::string_view rel) {
    if (!links.empty()) links += ", ";
    ((links += '<') += ReportPath(table, page, report.filter, shown)) += ">; rel=\"";
    (links += rel) += '"';
  };
  if (table.span.page > 1) link(table.span.page - 1, "prev");
  // A next page exists while the rows up to this page fall short of the total: page 2 of 50 with
  // 120 rows gives 100 < 120, so rel="next" points to page 3, while page 3 gives 150, which is not
  // below 120.
  if (table.span.page * per_page < table.total) link(table.span.page + 1, "next");
  if (!links.empty()) response.headers.emplace_back("Link", links);
  // The total is sent in every format, so JSON and CSV clients know how many rows there are
  // without counting pages.
  response.headers.emplace_back("X-Total-Count", std::to_string(table.total));
}

// The status being shown is emphasised, not linked; the empty status stands for the unfiltered
// list.
std::string StatusFilterLinks(const std::string& status) {
  std::string html = "<nav aria-label=\"Signatures\"><p>Show: ";
  const auto link = [&status](std::string_view name, std::string_view text) {
    if (status == name) return "<strong>" + std::string(text) + "</strong> ";
    // Only names from kStatuses reach this path, yet it is still escaped for the attribute.
    const std::string path = "/admin/packages" + (name.empty() ? std::string() : "?status=" + std::string(name));
    return "<a href=\"" + HtmlEscape(path) + "\">" + std::string(text) + "</a> ";
  };
  html += link("", "every package");
  for (const std::string_view name : kStatuses) html += link(name, name);
  return html + "</p></nav>\n";
}

}  // namespace

void AdminRoutes::Install(RouteTable& routes) {
  HttpResponse moved;
  // 308 keeps the method and body on the redirect, unlike 301 or 302.
  moved.Set(308, "see /admin/\n", "text/plain; charset=utf-8");
  moved.headers.emplace_back("Location", std::string(kAdminPath));
  routes.GetFixed("/admin", std::move(moved));
  const auto serve = [this](const auto& request, auto& response) { Serve(request, response); };
  // The exact path serves the start page, and GetUnder serves the reports below it; both reach
  // Serve.
  routes.Get(std::string(kAdminPath), serve);
  routes.GetUnder(std::string(kAdminPath), serve);
}

bool AdminRoutes::Admit(const HttpRequest& request, HttpResponse& response) {
  // The password check is never reached on a connection that is not confidential, so credentials
  // sent there are not even compared.
  if (!request.confidential) {
    // Not even asked for: a password must never cross a plain connection.
    Refuse(response, 403, "HTTPS only", "The administrator's pages are served over HTTPS only, or to this machine itself.");
    return false;
  }
  const std::string authorization = request.Header("Authorization");
  if (authorization.empty()) {
    AskToLogIn(response, "Log in with the name and password of an administrator of this service.");
    return false;
  }
  // The peer address goes to the check so that wrong passwords from one address can lead to
  // kTooSoon.
  const AdminLogin::Outcome outcome = login_.Check(authorization, request.peer);
  switch (outcome.verdict) {
    // The administrator's name is recorded on the response only when admitted.
    case AdminLogin::Verdict::kAdmitted: response.user = outcome.name; return true;
    case AdminLogin::Verdict::kMalformed: AskToLogIn(response, "The Authorization header is not HTTP Basic credentials."); break;
    case AdminLogin::Verdict::kRefused: AskToLogIn(response, "Wrong name or password."); break;
    case AdminLogin::Verdict::kTooSoon:
      Refuse(response, 429, "Try again later", "Too many wrong passwords from this address; try again shortly.");
      // Retry-After is the login's own wait, in whole seconds.
      response.headers.emplace_back("Retry-After", std::to_string(outcome.retry_after.count()));
      break;
  }
  return false;
}

void AdminRoutes::Serve(const HttpRequest& request, HttpResponse& response) {
  // These headers are set before Admit, so refusals and errors carry them too.
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("Content-Security-Policy", kPagePolicy);
  if (!Admit(request, response)) return;
  std::string format, status;
  PageSpan span;
  try {
    format = FormatOf(request);
    // The defaults are the first page with 50 rows.
    span = {Number(request, "page", 1, kMaxPage), Number(request, "per_page", 50, kMaxPerPage)};
    status = request.Param("status");
    if (!status.empty() && std::ranges::find(kStatuses, status) == kStatuses.end()) {
      throw std::invalid_argument("status must be trusted, untrusted, invalid or unsigned");
    }
  } catch (const std::invalid_argument& error) {
    // Parameter errors are plain text, not a page, so the message is shown as it is.
    response.Set(400, std::string(error.what()) + "\n", "text/plain; charset=utf-8");
    return;
  }
  // "/admin/gaps" gives "gaps"; paths that fit no report end in the 404 below.
  const std::string name = request.path.substr(kAdminPath.size());
  // Every report and start-page lookup runs inside WithDatabase, given the response to write on.
  WithDatabase(response, [&] {
    if (name.empty()) {
      ServeIndex(format, response);
    } else if (const auto report = ReportNamed(name, span, status)) {
      Answer(*report, format, response);
    } else {
      Refuse(response, 404, "Not found", "There is no such report.");
    }
  });
}

std::optional<AdminRoutes::Report> AdminRoutes::ReportNamed(const std::string& name, PageSpan span,
                                                             const std::string& status) {
  if (name == "gaps") {
    // The same span goes to the query and to the table, so the table's page and per_page match the
    // rows fetched.
    return Report{GapsTable(reports_.Gaps(span), span),
                  "Devices that no package in the catalogue fits, by the number of installs that have them: "
                  "the packages to add next.", {}, {}};
  }
  if (name == "updates") {
    return Report{UpdatesTable(reports_.Updates(span), span),
                  "Packages that are the update, or the missing driver, of installs' devices, by the number of "
                  "installs. Where the installed driver outranks a newer package, Windows keeps the installed one.",
                  {}, {}};
  }
  if (name == "packages") {
    return Report{PackagesTable(reports_.Packages(span, status), span),
                  "Every package of the catalogue with the signature of its catalogue file (the worst, where it "
                  "names several), by the number of devices it is the best driver for. Windows never installs an "
                  "invalid one.",
                  StatusFilterLinks(status), status.empty() ? std::string() : "status=" + status};
  }
  if (name == "windows" || name == "clients") {
    // One Installs query yields both the Windows groups and the client groups; the name picks
    // which table to build.
    const InstallsReport installs = reports_.Installs(span);
    const std::string intro = std::to_string(installs.installs) + " installs, each counted by its last scan.";
    return Report{name == "windows" ? WindowsTable(installs, span) : ClientsTable(installs, span), intro, {}, {}};
  }
  return std::nullopt;
}

void AdminRoutes::ServeIndex(const std::string& format, HttpResponse& response) {
  // The start page asks for the first kIndexRows rows of each report.
  const PageSpan first{1, kIndexRows};
  const std::int64_t installs = reports_.Installs(first).installs;
  // `recounting_` may be an empty function, so it is tested before it is called, and an empty one
  // counts as not recounting.
  const bool recounting = recounting_ && recounting_();
  if (format == "json") {
    const nlohmann::json index = {{"installs", installs},
                                  {"recounting", recounting},
                                  {"reports", {"gaps", "updates", "packages", "windows", "clients"}}};
    response.Set(200, index.dump(), kJson);
  } else if (format == "csv") {
    // The start page has no table to give as CSV, so a CSV request is refused with 406.
    response.Set(406, "the start page has no CSV; each report has\n", "text/plain; charset=utf-8");
  } else {
    response.Set(200, AdminIndexPage(installs, GapsTable(reports_.Gaps(first), first),
                                     UpdatesTable(reports_.Updates(first), first), recounting),
                 kHtml);
  }
}

}  // namespace vantrel::service
