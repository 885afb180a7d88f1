#pragma once
// The driver catalogue in the service's database, in three parts: the import
// that reads the folder, the packages offered for download, and the index the
// judge asks.

#include <ctime>
#include <filesystem>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_import.h"
#include "catalogue/catalogue_index.h"
#include "catalogue/package_store.h"

namespace vantrel::catalogue {

class Catalogue {
 public:
  // The packages' zip files are kept in `archives`; catalogue files are checked against `roots`.
  Catalogue(service::SessionPool& pool, std::filesystem::path archives, TrustedRoots roots = TrustedRoots())
      : pool_(pool), packages_(pool, std::move(archives)), index_(pool), roots_(std::move(roots)) {}

  // Signatures are checked at `now`, seconds since 1970 (the present unless a test says otherwise).
  ImportReport Import(const std::filesystem::path& folder, std::int64_t now = std::time(nullptr)) {
    return ImportCatalogue(pool_, packages_, roots_, folder, now);
  }
  std::map<DeviceKey, std::vector<CatalogueOffer>> OffersFor(std::span<const DeviceKey> devices) {
    return index_.OffersFor(devices);
  }
  std::vector<CatalogueOffer> OffersFor(const DeviceKey& device) { return index_.OffersFor(device); }
  std::map<std::string, std::vector<CatalogueOffer>> OffersForIds(std::span<const std::string> id_keys) {
    return index_.OffersForIds(id_keys);
  }
  PackageDownload Download(std::string_view id) { return packages_.Download(id); }
  [[nodiscard]] long EntryCount() { return index_.EntryCount(); }
  [[nodiscard]] std::map<SignatureStatus, long> PackagesBySignature() { return index_.PackagesBySignature(); }

 private:
  service::SessionPool& pool_;
  PackageStore packages_;
  CatalogueIndex index_;
  TrustedRoots roots_;
};

}  // namespace vantrel::catalogue
