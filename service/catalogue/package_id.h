#pragma once
// A driver package's public name, made, read back and turned into its
// download address here alone: 128 random bits in lower-case hex, saying
// nothing of where the package lies.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::catalogue {

std::string NewPackageId();
// "/drivers/<id>.zip" -> the ID, when it is one.
std::optional<std::string> PackageIdOfPath(std::string_view path);
// Where the package is downloaded: "/drivers/<id>.zip".
std::string PackageDownloadPath(std::string_view id);

}  // namespace vantrel::catalogue
