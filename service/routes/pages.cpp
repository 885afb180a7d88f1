/*
 * Builds the service's HTML pages as strings: HtmlPage wraps any body in the shared header and
 * inline style, and MessagePage, the join and password pages, and ResultsPage all go through it.
 * ResultsPage turns a scan's Results into a summary sentence, install instructions when something
 * can be installed, and one table row per judged device, ordered by ByAction and cut off once the
 * body reaches kMaxListedBytes. The cell helpers pass every text from a submission or from the
 * catalogue through HtmlEscape before it reaches the markup; the summary text is escaped by the
 * caller.
 */
#include "routes/pages.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "catalogue/driver_version.h"
#include "catalogue/package_id.h"
#include "text/unicode.h"

namespace vantrel::service {

// Colours chosen for WCAG 2 AA: every text at least 4.5:1 on its background.
std::string HtmlPage(std::string_view title, std::string_view body) {
  // The title is escaped, while `body` is inserted as HTML, so callers must escape what they put
  // in it.
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  html += HtmlEscape(title);
  html +=
      "</title>\n<style>\n"
      "body { font-family: Verdana, sans-serif; margin: 0; background: #FFFFFF; color: #1A1A1A; }\n"
      "header { background: #2F57A6; color: #FFFFFF; padding: 12px 24px; font-size: 22px; font-weight: bold; }\n"
      "main { padding: 16px 24px; max-width: 72em; }\n"
      "a { color: #1F4E9E; }\n"
      "table { border-collapse: collapse; font-size: 13px; margin: 12px 0; }\n"
      "caption { text-align: left; font-weight: bold; padding: 6px 0; }\n"
      "th, td { padding: 6px 8px; border: 1px solid #B8C4DC; text-align: left; vertical-align: top; }\n"
      "thead th { background: #2F57A6; color: #FFFFFF; }\n"
      "tbody th { font-weight: normal; }\n"
      ".act { color: #8A3000; font-weight: bold; }\n"
      ".small, .detail { color: #4A4A4A; font-size: 12px; }\n"
      ".summary { font-size: 17px; font-weight: bold; }\n"
      "code { background: #EEF1F7; padding: 1px 4px; }\n"
      "td.count { text-align: right; }\n"
      "nav a { margin-right: 12px; }\n"
      "</style>\n</head>\n<body>\n<header>Vantrel</header>\n<main>\n";
  html += body;
  html += "</main>\n</body>\n</html>\n";
  return html;
}

namespace {

std::string Plural(int count, std::string_view one, std::string_view many) {
  // Plural(1, "device", "devices") gives "1 device"; any other count, zero included, takes the
  // plural.
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// "3 drivers can be updated and 1 device has none: download the packages below."
std::string WhatToDo(const Results& results) {
  using catalogue::DriverStatus;
  const int updates = results.Count(DriverStatus::kUpdateAvailable);
  const int missing = results.Count(DriverStatus::kDriverAvailable);
  const int unknown = results.Count(DriverStatus::kUnknownVersion);
  const int possible = results.Count(DriverStatus::kPossibleMatch);
  std::string text;
  // Updates and missing drivers decide the main sentence; unknown versions and possible matches
  // only add sentences after it, so a scan with none of either still reads as up to date.
  if (updates + missing == 0) {
    text = "Every driver the catalogue can judge is up to date.";
  } else {
    if (updates > 0) text = Plural(updates, "driver can be updated", "drivers can be updated");
    if (missing > 0) {
      if (!text.empty()) text += " and ";
      // The wording changes when the missing count stands alone: 0 updates and 1 missing gives "1
      // device has no driver: download the package below."
      text += updates > 0 ? Plural(missing, "device has none", "devices have none")
                          : Plural(missing, "device has no driver", "devices have no driver");
    }
    // The package or packages count both kinds together: 1 update and 1 missing gives "packages".
    text += updates + missing == 1 ? ": download the package below." : ": download the packages below.";
  }
  if (unknown > 0) {
    text += " " + Plural(unknown, "device has", "devices have") + " a driver in the catalogue whose version cannot be compared.";
  }
  if (possible > 0) {
    text += " " + Plural(possible, "device", "devices") +
            " may fit packages for particular models: scan again with a current Vantrel to know.";
  }
  return text;
}

std::string DateCell(const std::optional<catalogue::DriverDate>& date) { return date ? LongDate(*date) : std::string(); }

std::string InstalledCell(const UploadedDevice& d) {
  // No version and no date means no driver is installed, shown as "None".
  if (d.driver_version.empty() && d.driver_date.empty()) return "None";
  std::string cell = HtmlEscape(d.driver_version.empty() ? "Unknown version" : d.driver_version);
  const auto date = catalogue::ParseUploadDate(d.driver_date);
  if (date) cell += "<br><span class=\"detail\">" + DateCell(date) + "</span>";
  else if (!d.driver_date.empty()) cell += "<br><span class=\"detail\">" + HtmlEscape(d.driver_date) + "</span>";
  return cell;
}

// "Signed by Microsoft Windows Hardware Compatibility Publisher for Future
// Technology Devices International Ltd on 8 July 2021", or why Windows will refuse it.
std::string SignatureLine(const catalogue::OfferSignature& signature) {
  switch (signature.status) {
    case catalogue::SignatureStatus::kTrusted: {
      std::string line = "Signed by " + signature.signer;
      if (!signature.publisher.empty() && signature.publisher != signature.signer) line += " for " + signature.publisher;
      if (signature.signed_at) line += " on " + LongDate(DateOf(*signature.signed_at));
      return line;
    }
    case catalogue::SignatureStatus::kUntrusted:
      // An untrusted signer is named, but with the warning that 64-bit Windows will refuse it.
      return "Signed by " + signature.signer + ", who is not trusted here: 64-bit Windows will refuse it";
    case catalogue::SignatureStatus::kInvalid:
    // Invalid and unsigned both fall through to the "Not signed" line below.
    case catalogue::SignatureStatus::kUnsigned: break;
  }
  return "Not signed: 64-bit Windows will refuse it";
}

std::string AvailableCell(const catalogue::Judgement& judgement) {
  // With no best offer the cell is empty.
  if (!judgement.best) return "";
  const catalogue::CatalogueOffer& offer = *judgement.best;
  std::string cell = HtmlEscape(offer.version_text.empty() ? "No version given" : offer.version_text);
  std::string detail = offer.date ? DateCell(offer.date) : "No date given";
  if (!offer.provider.empty()) detail += ", " + HtmlEscape(offer.provider);
  cell += "<br><span class=\"detail\">" + detail + "</span>";
  const char* kind = judgement.match.hardware ? "hardware ID" : "compatible ID";
  // The whole signature line is escaped here, since signer and publisher come from the catalogue.
  return cell + "<br><span class=\"detail\">Matched by " + kind + " <code>" + HtmlEscape(judgement.match.id) +
         "</code></span><br><span class=\"detail\">" + HtmlEscape(SignatureLine(offer.signature)) + "</span>";
}

std::string Size(std::uintmax_t bytes) {
  char text[32];
  // Sizes of 1 MiB and more show one decimal in MB, e.g. 3,145,728 bytes gives "3.0 MB"; smaller
  // ones are whole KB and never below 1, so 500 bytes gives "1 KB".
  if (bytes >= 1024 * 1024) {
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  } else {
    std::snprintf(text, sizeof text, "%.0f KB", std::max(1.0, static_cast<double>(bytes) / 1024.0));
  }
  return text;
}

std::string ActionCell(const catalogue::Judgement& judgement) {
  using catalogue::DriverStatus;
  switch (judgement.status) {
    case DriverStatus::kUpdateAvailable:
    case DriverStatus::kDriverAvailable: {
      const bool update = judgement.status == DriverStatus::kUpdateAvailable;
      std::string cell = std::string("<span class=\"act\">") + (update ? "Update" : "Install a driver") + "</span>";
      // For these two statuses the code relies on `judgement.best` being set.
      const catalogue::CatalogueOffer& offer = *judgement.best;
      if (offer.package_id.empty()) return cell + "<br>The package cannot be downloaded from here.";
      // Keeps only the file name after the last '/'; with no '/', rfind gives npos and npos + 1
      // wraps to 0, keeping the whole name, so "pkg/net/e1d.inf" gives "e1d.inf".
      const std::string inf = offer.inf.substr(offer.inf.rfind('/') + 1);
      cell += "<br><a href=\"" + HtmlEscape(catalogue::PackageDownloadPath(offer.package_id)) + "\">Download " +
              HtmlEscape(inf) + " package</a> (zip, " + Size(offer.package_bytes) + ")";
      cell += "<br><span class=\"detail\">SHA-256 <code>" + HtmlEscape(offer.package_sha256) + "</code></span>";
      cell += "<br><span class=\"detail\">Then: <code>pnputil /add-driver " + HtmlEscape(inf) + " /install</code></span>";
      return cell;
    }
    case DriverStatus::kUnknownVersion:
      return "A driver is in the catalogue, but its version cannot be compared";
    case DriverStatus::kPossibleMatch:
      return "A package lists this device for particular models; scan again with a current Vantrel to know "
             "whether it fits";
    case DriverStatus::kInstalledOutranks:
      // The reason is appended after "because", escaped, so it should read as the rest of that
      // sentence.
      return "Keep the installed driver: Windows ranks it above the newer one here, because " +
             HtmlEscape(judgement.reason);
    case DriverStatus::kUpToDate: return "Up to date";
    case DriverStatus::kNotInCatalogue: return "Not in the catalogue";
    case DriverStatus::kNotApplicable: return "Comes with the kernel";
  }
  // Reached only for a status value that none of the cases names.
  return "";
}

std::string DeviceCell(const UploadedDevice& d) {
  // The class description is preferred, with the class name used when there is none.
  std::string kind = HtmlEscape(d.class_description.empty() ? d.class_name : d.class_description);
  std::string ids = HtmlEscape(d.bus) + " " + HtmlEscape(d.vendor) + ":" + HtmlEscape(d.product);
  std::string cell = HtmlEscape(d.name.empty() ? "Unnamed device" : d.name) + "<br><span class=\"detail\">";
  if (!kind.empty()) cell += kind + " · ";
  cell += ids;
  if (!d.maker.empty()) cell += " · " + HtmlEscape(d.maker);
  return cell + "</span>";
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Escapes the text as ValidUtf8 returns it; the five characters replaced cover both element text
  // and quoted attributes.
  for (const char c : ValidUtf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ResultsPage(const Results& results) {
  std::string body = "<h1>Your drivers</h1>\n";
  // Linux scans and scans judged without a catalogue get a fixed sentence instead of WhatToDo, and
  // the instructions are never added for them.
  if (!results.from_windows) {
    body += "<p class=\"summary\">This scan comes from a Linux machine. Its drivers come with the kernel and are "
            "updated with it, so there is nothing to judge here.</p>\n";
  } else if (!results.catalogue_loaded) {
    body += "<p class=\"summary\">No driver catalogue is loaded, so no driver could be judged.</p>\n";
  } else {
    // WhatToDo returns plain text, so it is escaped here.
    body += "<p class=\"summary\">" + HtmlEscape(WhatToDo(results)) + "</p>\n";
    if (results.Count(catalogue::DriverStatus::kUpdateAvailable) + results.Count(catalogue::DriverStatus::kDriverAvailable) > 0) {
      body += "<p>To install a package, unpack it, then in Device Manager choose the device, "
              "<strong>Update driver &#8594; Browse my computer</strong>, and pick the unpacked folder; or, in a "
              "command prompt run as administrator, in that folder: <code>pnputil /add-driver NAME.inf /install</code>. "
              "Compare the file's SHA-256 with the one shown before you install it.</p>\n";
    }
  }
  body += "<table>\n<caption>" + Plural(static_cast<int>(results.devices.size()), "device", "devices") +
          " in the last scan, those to act on first</caption>\n"
          "<thead><tr><th scope=\"col\">Device</th><th scope=\"col\">Installed driver</th>"
          "<th scope=\"col\">Available driver</th><th scope=\"col\">Action</th></tr></thead>\n<tbody>\n";
  const auto sorted = ByAction(results);
  std::size_t shown = 0;
  // Rows stop being added once the body reaches kMaxListedBytes, checked before each row, so the
  // last row may pass the limit; `shown` counts the rows written.
  for (; shown < sorted.size() && body.size() < kMaxListedBytes; ++shown) {
    const JudgedDevice* judged = sorted[shown];
    // Each row's class is the status name, for styling by status.
    body += "<tr class=\"" + std::string(catalogue::StatusName(judged->judgement.status)) + "\"><th scope=\"row\">" +
            DeviceCell(judged->device) + "</th><td>" + InstalledCell(judged->device) + "</td><td>" +
            AvailableCell(judged->judgement) + "</td><td>" + ActionCell(judged->judgement) + "</td></tr>\n";
  }
  body += "</tbody>\n</table>\n";
  // Rows cut off are counted, not silently dropped.
  if (shown < sorted.size()) {
    body += "<p>" + Plural(static_cast<int>(sorted.size() - shown), "more device is", "more devices are") +
            " not listed: the page would be too large.</p>\n";
  }
  body += "<p class=\"small\">Install " + HtmlEscape(results.guid) + "</p>\n";
  return HtmlPage("Vantrel results", body);
}

std::string MessagePage(std::string_view title, std::string_view message) {
  // Both title and message are escaped, so callers pass plain text.
  return HtmlPage(title, "<h1>" + HtmlEscape(title) + "</h1>\n<p>" + HtmlEscape(message) + "</p>\n");
}

std::string JoinPage() {
  return MessagePage("Become a member", "Membership gives you unlimited scans for all your computers.");
}

std::string PasswordPage() {
  return MessagePage("Forgot your password?", "Enter the e-mail address of your account to receive a new password.");
}

}  // namespace vantrel::service
