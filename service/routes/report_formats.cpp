/*
 * Turns each fleet report's rows into a ReportTable of typed cells and renders any ReportTable as
 * JSON or CSV. Each *Table function names its columns and pushes one cell per column per row, in
 * the same order, since ReportJson and ReportCsv pair the cell at index c with the column at index
 * c. The table keeps the report's total and the requested span, so each rendering can say which
 * page it is and how many rows exist.
 */
#include "routes/report_formats.h"

#include <nlohmann/json.hpp>

namespace vantrel::service {
namespace {

ReportTable Table(std::string_view name, std::string_view title, std::vector<ReportColumn> columns, std::int64_t total,
                  PageSpan span) {
  // The rows start empty; each caller fills them to match `columns`.
  return {name, title, std::move(columns), {}, total, span};
}

}  // namespace

ReportTable GapsTable(const ReportPage<GapRow>& page, PageSpan span) {
  ReportTable table = Table("gaps", "Catalogue gaps",
                            {{"installs", "Installs"},
                             {"devices", "Devices"},
                             {"bus", "Bus"},
                             {"vendor", "Vendor"},
                             {"product", "Product"},
                             {"hardwareId", "First hardware ID"},
                             {"class", "Class"},
                             {"name", "Device name"}},
                            page.total, span);
  for (const GapRow& row : page.rows) {
    // Cell order must follow the column list above: installs, devices, bus, vendor, product,
    // hardware ID, class, name.
    table.rows.push_back({row.installs, row.devices, row.bus, row.vendor, row.product, row.hardware_id, row.class_name,
                          row.name});
  }
  return table;
}

ReportTable UpdatesTable(const ReportPage<UpdateRow>& page, PageSpan span) {
  ReportTable table = Table("updates", "Updates most needed",
                            {{"installs", "Installs it updates"},
                             {"outranked", "Installs whose driver outranks it"},
                             {"inf", "Package"},
                             {"version", "Version"},
                             {"provider", "Provider"},
                             {"signature", "Signature"},
                             {"signer", "Signer"}},
                            page.total, span);
  for (const UpdateRow& row : page.rows) {
    // The signature status goes in as it is here; the packages table takes the signature problem
    // as an extra column.
    table.rows.push_back({row.installs, row.outranked, row.inf, row.version, row.provider, row.signature.status,
                          row.signature.signer});
  }
  return table;
}

ReportTable PackagesTable(const ReportPage<PackageRow>& page, PageSpan span) {
  ReportTable table = Table("packages", "Packages",
                            {{"devices", "Devices served"},
                             {"inf", "Package"},
                             {"version", "Version"},
                             {"provider", "Provider"},
                             {"signature", "Signature"},
                             {"signer", "Signer"},
                             {"reason", "Why not trusted"}},
                            page.total, span);
  for (const PackageRow& row : page.rows) {
    table.rows.push_back({row.devices, row.inf, row.version, row.provider, row.signature.status,
                          row.signature.signer, row.signature.problem});
  }
  return table;
}

ReportTable WindowsTable(const InstallsReport& report, PageSpan span) {
  ReportTable table = Table("windows", "Installs by Windows",
                            {{"installs", "Installs"}, {"windows", "Windows"}, {"architecture", "Architecture"}},
                            report.windows.total, span);
  for (const InstallGroup& group : report.windows.rows) {
    table.rows.push_back({group.installs, group.version, group.architecture});
  }
  return table;
}

ReportTable ClientsTable(const InstallsReport& report, PageSpan span) {
  ReportTable table = Table("clients", "Installs by client version",
                            {{"installs", "Installs"}, {"client", "Client version"}}, report.clients.total, span);
  // The client groups reuse the group's version field for the client version.
  for (const InstallGroup& group : report.clients.rows) table.rows.push_back({group.installs, group.version});
  return table;
}

std::string ReportJson(const ReportTable& table) {
  nlohmann::json rows = nlohmann::json::array();
  for (const auto& cells : table.rows) {
    nlohmann::json row = nlohmann::json::object();
    for (std::size_t c = 0; c < cells.size(); ++c) {
      // Each cell's variant is stored under its column key as a JSON number or string.
      std::visit([&](const auto& value) { row[std::string(table.columns[c].key)] = value; }, cells[c]);
    }
    rows.push_back(std::move(row));
  }
  const nlohmann::json json = {{"report", table.name},
                               {"page", table.span.page},
                               {"perPage", table.span.per_page},
                               {"total", table.total},
                               {"rows", std::move(rows)}};
  // With the replace handler, invalid UTF-8 in a cell becomes U+FFFD instead of making dump throw.
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string CsvField(const ReportCell& cell) {
  if (const auto* number = std::get_if<std::int64_t>(&cell)) return std::to_string(*number);
  std::string text = std::get<std::string>(cell);
  // A text starting with =, +, -, @, tab or carriage return gets a leading apostrophe so that
  // spreadsheets read it as text, not as a formula: "-5" becomes "'-5". Numbers are written as
  // they are.
  if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
    std::string disarmed(1, '\'');
    disarmed += text;
    text = std::move(disarmed);
  }
  // A field is quoted only when it holds a comma, quote or line break, with inner quotes doubled:
  // say "hi", ok becomes "say ""hi"", ok".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string ReportCsv(const ReportTable& table) {
  std::string csv;
  const auto line = [&csv](const auto& fields, const auto& text_of) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) csv += ',';
      csv += text_of(fields[i]);
    }
    csv += "\r\n";
  };
  // The header row is the column keys, not the titles, and each line ends in CRLF, matching the
  // kCsv header=present type.
  line(table.columns, [](const ReportColumn& column) { return std::string(column.key); });
  for (const auto& cells : table.rows) line(cells, CsvField);
  return csv;
}

}  // namespace vantrel::service
