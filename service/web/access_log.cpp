/*
 * Builds one access log line from a record: the UTC time, the escaped peer, method and path, the
 * status, the body bytes, the duration, and the administrator if there is one.
 */
#include "web/access_log.h"

#include <cstdio>
#include <ctime>

namespace vantrel::service {
namespace {

// A path is cut here: the log is for reading, and real paths are short.
constexpr std::size_t kMaxLoggedBytes = 512;

void AppendEscaped(std::string& line, std::string_view text) {
  // An empty value is written as "-" so the line keeps every field.
  if (text.empty()) {
    line += '-';
    return;
  }
  for (const char c : text.substr(0, kMaxLoggedBytes)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      char escaped[5];
      // Four characters plus the terminator fill the buffer; a newline byte becomes \x0A.
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  // The mark follows only text that was cut, so a path of exactly 512 bytes gets none.
  if (text.size() > kMaxLoggedBytes) line += "...";
}

std::string UtcTime(std::chrono::system_clock::time_point when) {
  const auto since = when.time_since_epoch();
  const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &utc);
  // strftime wrote 19 characters; this appends the milliseconds and Z, as in ".123Z".
  std::snprintf(text + length, sizeof(text) - length, ".%03dZ", static_cast<int>(milliseconds));
  return text;
}

}  // namespace

std::string AccessLine(const AccessRecord& record) {
  std::string line = UtcTime(record.began) + ' ';
  AppendEscaped(line, record.peer);
  line += " \"";
  AppendEscaped(line, record.method);
  line += ' ';
  AppendEscaped(line, record.path);
  line += "\" ";
  line += record.status > 0 ? std::to_string(record.status) : std::string("-");
  char rest[64];
  // took is in microseconds, so 1234 prints as 1.234ms.
  std::snprintf(rest, sizeof(rest), " %llu %.3fms", static_cast<unsigned long long>(record.bytes),
                static_cast<double>(record.took.count()) / 1000.0);
  line += rest;
  if (!record.user.empty()) {
    line += " admin=";
    AppendEscaped(line, record.user);
  }
  return line + '\n';
}

}  // namespace vantrel::service
