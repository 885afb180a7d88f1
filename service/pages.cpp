/*
 * Builds the service's HTML pages. Page wraps a title and a finished body in one shared document
 * with an inline stylesheet, and each page function builds its body from escaped text. ResultsPage
 * turns judged devices into a table with one row per device. MessagePage shows a title and one
 * paragraph, and the join and password pages are fixed uses of it.
 */
#include "pages.h"

#include "registry/unicode.h"

namespace vantrel::service {
namespace {

// Only the title is escaped here. body goes in as it is, so callers must escape any uploaded text
// inside it themselves.
std::string Page(std::string_view title, std::string_view body) {
  std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  html += HtmlEscape(title);
  html +=
      "</title>\n<style>\n"
      "body { font-family: Verdana, sans-serif; margin: 0; background: #6C8ECE; color: #FFFFFF; }\n"
      "header { background: #2F57A6; padding: 12px 24px; font-size: 22px; font-weight: bold; }\n"
      "main { padding: 16px 24px; }\n"
      "table { border-collapse: collapse; background: #FFFFFF; color: #202020; font-size: 13px; }\n"
      "th { background: #5DB331; color: #FFFFFF; text-align: left; }\n"
      "th, td { padding: 4px 8px; border: 1px solid #C8D2E6; }\n"
      "tr.update-available td:last-child { color: #B03A00; font-weight: bold; }\n"
      ".summary { font-size: 16px; font-weight: bold; }\n"
      "</style>\n</head>\n<body>\n<header>Vantrel</header>\n<main>\n";
  html += body;
  html += "</main>\n</body>\n</html>\n";
  return html;
}

}  // namespace

std::string HtmlEscape(std::string_view text) {
  std::string out;
  // Reserved for the case where nothing needs escaping; each escaped character makes the output
  // longer.
  out.reserve(text.size());
  // Invalid UTF-8 is replaced before escaping, so the output always matches the page's utf-8
  // charset.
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
  std::string body = "<h1>Your drivers</h1>\n<p>Install " + HtmlEscape(results.guid) + ": " +
                     std::to_string(results.devices.size()) + " devices in the last scan.</p>\n";
  // One of three summaries: a scan that is not from Windows, no catalogue loaded, or how many of
  // the devices can be updated.
  if (!results.from_windows) {
    body += "<p class=\"summary\">This scan comes from a Linux machine. Its drivers come with the kernel and are "
            "updated with it, so there is nothing to judge here.</p>\n";
  } else if (!results.catalogue_loaded) {
    body += "<p class=\"summary\">No driver catalogue is loaded, so no driver could be judged.</p>\n";
  } else {
    body += "<p class=\"summary\">" + std::to_string(results.UpdatesAvailable()) + " of " +
            std::to_string(results.devices.size()) + " drivers can be updated.</p>\n";
  }
  body +=
      "<table>\n<tr><th>Device</th><th>Maker</th><th>Vendor</th><th>Product</th><th>Driver version</th>"
      "<th>Driver date</th><th>Class</th><th>Bus</th><th>Status</th></tr>\n";
  for (const JudgedDevice& judged : results.devices) {
    const UploadedDevice& d = judged.device;
    // The row's class is the status name. The stylesheet's tr.update-available rule styles the
    // last cell of rows with that class, and every uploaded text in the row is escaped.
    body += "<tr class=\"" + std::string(catalog::StatusName(judged.judgement.status)) + "\"><td>" + HtmlEscape(d.name) +
            "</td><td>" + HtmlEscape(d.maker) + "</td><td>" + HtmlEscape(d.vendor) + "</td><td>" + HtmlEscape(d.product) +
            "</td><td>" + HtmlEscape(d.driver_version) + "</td><td>" + HtmlEscape(d.driver_date) + "</td><td>" +
            HtmlEscape(d.class_description) + " (" + HtmlEscape(d.class_name) + ")</td><td>" + HtmlEscape(d.bus) +
            "</td><td>" + HtmlEscape(StatusInWords(judged.judgement)) + "</td></tr>\n";
  }
  body += "</table>\n";
  return Page("Vantrel results", body);
}

std::string MessagePage(std::string_view title, std::string_view message) {
  // Both the title and the message are escaped, so callers pass plain text.
  return Page(title, "<h1>" + HtmlEscape(title) + "</h1>\n<p>" + HtmlEscape(message) + "</p>\n");
}

std::string JoinPage() {
  return MessagePage("Become a member", "Membership gives you unlimited scans for all your computers.");
}

std::string PasswordPage() {
  return MessagePage("Forgot your password?", "Enter the e-mail address of your account to receive a new password.");
}

}  // namespace vantrel::service
