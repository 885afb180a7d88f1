#pragma once
// The driver packages offered for download: each INF file the import read with
// the files it names, listed with their sizes and times, archived as one zip
// kept in the archives folder, and served only while its files are still
// those that were read.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/import_report.h"
#include "catalogue/package_archive.h"
#include "store/session_pool.h"

namespace vantrel::catalogue {

// A package's archive, checked against what the import read.
struct PackageDownload {
  std::filesystem::path zip;
  std::uintmax_t bytes = 0;
  std::string sha256;
};

class PackageStore {
 public:
  PackageStore(service::SessionPool& pool, std::filesystem::path archives)
      : pool_(pool), archives_(std::move(archives)) {}

  [[nodiscard]] const std::filesystem::path& Archives() const { return archives_; }
  // Lists, hashes and archives the package of every INF file read from
  // `folder`; drops the packages whose INF files are gone.
  void Refresh(service::SqlSession& session, const std::filesystem::path& folder, ImportReport& report);
  // The archive of package `id`; throws PackageError when there is none, or
  // when a file of the package changed since the import read it.
  PackageDownload Download(std::string_view id);

 private:
  // False when the package was left as it was.
  bool RefreshPackage(service::SqlSession& session, const std::filesystem::path& root, const std::string& inf,
                      const std::vector<std::string>& files, ImportReport& report);
  void Forget(service::SqlSession& session, const std::string& id);
  // The files the import recorded for package `id`, sorted by path.
  static std::vector<PackageFile> RecordedFiles(service::SqlSession& session, std::string_view id);
  std::filesystem::path ZipOf(std::string_view id) const;

  service::SessionPool& pool_;
  std::filesystem::path archives_;
};

}  // namespace vantrel::catalogue
