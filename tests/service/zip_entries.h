#pragma once
// The names in a zip archive, for the tests of driver package downloads.

#include <zip.h>

#include <filesystem>
#include <set>
#include <string>

namespace vantrel::test {

inline std::set<std::string> ZipEntries(const std::filesystem::path& file) {
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_RDONLY, &error);
  std::set<std::string> names;
  if (archive == nullptr) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    names.insert(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
  }
  zip_discard(archive);
  return names;
}

}  // namespace vantrel::test
