/*
 * MachineFiles maps every path it is given onto its root folder and gives back empty text, an
 * empty list or false when anything fails, so callers never see an error. Bytes is the one bounded
 * reader, and Text trims its result for single-value attributes. The folder, link, date and
 * resolve queries use the error_code overloads of std::filesystem, so they throw no filesystem
 * errors. HexAttribute and KeyValue then parse the attribute text that these reads return.
 */
#include "sources/live/sysfs.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <ctime>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "text/unicode.h"

namespace vantrel::live {
// relative_path drops the leading '/', so "/sys/block" under root "/tmp/fx" becomes
// "/tmp/fx/sys/block"; joining an absolute path with operator/ would replace the root instead.
std::filesystem::path MachineFiles::Full(std::string_view relative) const {
  return root_ / std::filesystem::path(relative).relative_path();
}

std::string MachineFiles::Bytes(std::string_view relative, std::size_t limit) const {
  std::ifstream in(Full(relative), std::ios::binary);
  if (!in) return {};
  // Kernel attributes report no useful size, so read in pieces up to the limit.
  std::string bytes;
  // Each read asks for at most the smaller of 16 KiB and what is left of the limit, and gcount
  // keeps a short final read. The loop ends at end of file, on a failed read or when the limit is
  // reached.
  char piece[16 * 1024];
  while (bytes.size() < limit) {
    in.read(piece, static_cast<std::streamsize>(std::min(sizeof(piece), limit - bytes.size())));
    bytes.append(piece, static_cast<std::size_t>(in.gcount()));
    if (!in) break;
  }
  return bytes;
}

std::string MachineFiles::Text(std::string_view relative) const {
  std::string text = Bytes(relative);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

std::vector<std::string> MachineFiles::List(std::string_view relative) const {
  std::vector<std::string> names;
  std::error_code error;
  // An error while opening or advancing ends the loop and keeps the names read so far.
  for (std::filesystem::directory_iterator it(Full(relative), error), end; !error && it != end;
       it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // directory_iterator gives no fixed order, so sorting keeps the device order the same between
  // runs.
  std::ranges::sort(names);
  return names;
}

std::string MachineFiles::LinkName(std::string_view relative) const {
  std::error_code error;
  const auto target = std::filesystem::read_symlink(Full(relative), error);
  // Only the target's last component: "../../../bus/pci/drivers/e1000" gives "e1000".
  return error ? std::string() : target.filename().string();
}

bool MachineFiles::Exists(std::string_view relative) const {
  std::error_code error;
  return std::filesystem::exists(Full(relative), error);
}

std::string MachineFiles::ModifiedDate(std::string_view relative) const {
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(Full(relative), error);
  if (error) return {};
  // Converts file_clock to system_clock so gmtime_r can break the time into UTC fields.
  const std::time_t seconds =
      std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(modified));
  std::tm date{};
  if (gmtime_r(&seconds, &date) == nullptr) return {};
  // tm_mon counts from 0 and tm_year from 1900. Month and day get no leading zeros, which gives
  // the "M-D-YYYY" shape.
  return std::to_string(date.tm_mon + 1) + "-" + std::to_string(date.tm_mday) + "-" +
         std::to_string(date.tm_year + 1900);
}

std::string MachineFiles::Resolve(std::string_view relative) const {
  std::error_code error;
  // Both sides are made canonical, so a root that is itself a link or relative still strips
  // cleanly from the resolved path.
  const auto canonical = std::filesystem::canonical(Full(relative), error);
  if (error) return {};
  const auto root = std::filesystem::canonical(root_, error);
  if (error) return {};
  std::string resolved(1, '/');
  resolved += canonical.lexically_relative(root).generic_string();
  return resolved;
}

// `width` is a minimum digit count: "0x2" with width 2 gives "02". from_chars stops at the first
// non-hex character, so "0x10de\n" gives "10DE"; text that does not start with a hex digit gives
// empty.
std::string HexAttribute(std::string_view text, int width) {
  if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (text.empty() || ec != std::errc{}) return {};
  std::array<char, 32> digits{};
  std::snprintf(digits.data(), digits.size(), "%0*lX", width, value);
  return digits.data();
}

std::string KeyValue(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The size check makes line[key.size()] valid, and requiring '=' right after the key keeps
    // "ID" from matching "ID_LIKE=...". The first matching line wins.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=') {
      line.remove_prefix(key.size() + 1);
      // Quotes go only when the same quote closes the value: NAME="a b" gives a b, while a lone
      // leading quote stays. "KEY=" gives empty text, the same as a missing key.
      if (line.size() >= 2 && (line.front() == '"' || line.front() == '\'') && line.back() == line.front()) {
        line = line.substr(1, line.size() - 2);
      }
      return std::string(line);
    }
    // The last line may lack a newline; after it the loop stops.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return {};
}

}  // namespace vantrel::live
