#pragma once
// The driver catalogue in the service's database: every model entry of the INF
// files of a folder, indexed by bus, vendor and product; re-read where a file's
// size or time changed, dropped where a file is gone. One process imports at a
// time; the others see a catalogue once it is committed.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog/driver_package.h"
#include "catalog/package_archive.h"
#include "store/session_pool.h"

namespace vantrel::catalog {

// One driver offered for a device.
struct CatalogOffer {
  OsRequirement os;
  bool by_hardware_id = true;  // else matched by a compatible ID only
  std::optional<DriverDate> date;
  std::optional<DriverVersion> version;
  std::string version_text;
  std::string provider;
  std::string description;
  std::string inf;  // the file, relative to the catalogue folder
  // Its package as a download; an empty ID when it cannot be offered.
  std::string package_id;
  std::string package_sha256;
  std::uintmax_t package_bytes = 0;
};

// A package's archive, checked against what the import read.
struct PackageDownload {
  std::filesystem::path zip;
  std::uintmax_t bytes = 0;
  std::string sha256;
};

struct ImportReport {
  int files_read = 0;
  int files_unchanged = 0;
  int files_removed = 0;
  long entries = 0;                  // model entries of the files read
  std::vector<std::string> skipped;  // "FILE: reason", one line each
  int packages = 0;                  // package folders offered for download
  int packages_built = 0;            // of which archived anew
};

class CatalogStore {
 public:
  // The packages' zip files are kept in `archives`.
  CatalogStore(service::SessionPool& pool, std::filesystem::path archives)
      : pool_(pool), archives_(std::move(archives)) {}

  // Reads `folder` recursively (*.inf, *.inx); throws DatabaseError when the
  // database cannot be written, std::runtime_error when the folder cannot be read.
  ImportReport Import(const std::filesystem::path& folder);

  std::vector<CatalogOffer> OffersFor(const DeviceKey& device);
  // The offers of many devices at once, by device; devices without any are absent.
  std::map<DeviceKey, std::vector<CatalogOffer>> OffersFor(std::span<const DeviceKey> devices);
  // The archive of package `id`; throws PackageError when there is none, or
  // when a file of the package changed since the import read it.
  PackageDownload Download(std::string_view id);
  [[nodiscard]] long EntryCount();

 private:
  void StoreFile(service::SqlSession& session, const std::string& path, std::uintmax_t size, long long mtime, const DriverPackage* package,
                 const std::string& problem);
  // Lists, hashes and archives the folder of every INF file read; drops packages whose INF files are gone.
  void RefreshPackages(service::SqlSession& session, const std::filesystem::path& folder, ImportReport& report);
  void RefreshPackage(service::SqlSession& session, const std::filesystem::path& root, const std::string& folder,
                      const std::vector<std::string>& infs, ImportReport& report);
  // The files the import recorded for package `id`, sorted by path.
  static std::vector<PackageFile> RecordedFiles(service::SqlSession& session, std::string_view id);

  service::SessionPool& pool_;
  std::filesystem::path archives_;
};

}  // namespace vantrel::catalog
