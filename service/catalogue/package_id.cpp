/*
 * Makes package IDs from 16 random bytes as 32 lower-case hex characters, and parses them back out
 * of download paths, accepting only that exact form.
 */
#include "catalogue/package_id.h"

#include <algorithm>
#include <array>

#include "catalogue/package_archive.h"
#include "model/random_id.h"
#include "protocol/upload_protocol.h"

namespace vantrel::catalogue {
namespace {

constexpr std::size_t kIdBytes = 16;
constexpr std::string_view kArchiveSuffix = ".zip";

// Exactly 32 characters of 0-9 and a-f: upper-case hex, or any other length, is not an ID.
bool IsPackageId(std::string_view text) {
  return text.size() == 2 * kIdBytes &&
         std::ranges::all_of(text, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string NewPackageId() {
  std::array<unsigned char, kIdBytes> bytes{};
  service::RandomBytes(bytes);
  return LowerHex(bytes);
}

std::optional<std::string> PackageIdOfPath(std::string_view path) {
  // Both checks come before any trimming, so a path lacking the prefix or the ".zip" ending is
  // refused without slicing.
  if (!path.starts_with(kDriversPath) || !path.ends_with(kArchiveSuffix)) return std::nullopt;
  path.remove_prefix(kDriversPath.size());
  path.remove_suffix(kArchiveSuffix.size());
  if (!IsPackageId(path)) return std::nullopt;
  return std::string(path);
}

std::string PackageDownloadPath(std::string_view id) {
  return std::string(kDriversPath) + std::string(id) + std::string(kArchiveSuffix);
}

}  // namespace vantrel::catalogue
