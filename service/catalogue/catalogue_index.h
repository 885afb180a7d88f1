#pragma once
// The catalogue's model entries, looked up by device: what the judge asks.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalogue/driver_package.h"
#include "catalogue/signed_catalogue.h"
#include "store/session_pool.h"

namespace vantrel::catalogue {

// Who vouches for an offered driver: its package's catalogue as the import found it.
struct OfferSignature {
  SignatureStatus status = SignatureStatus::kUnsigned;
  std::string signer, publisher;
  std::optional<std::int64_t> signed_at;  // seconds since 1970
};

// One ID of a model line: a driver offered to the devices that have the ID.
struct CatalogueOffer {
  OsRequirement os;
  std::string architecture;  // empty: every architecture
  std::string id;            // as the file writes it
  std::string id_key;        // upper case
  std::uint32_t line_position = 0;  // 0: the line's hardware ID; k + 1: its compatible ID k
  std::uint32_t feature_score = kNoFeatureScore;
  bool nt_install = false;  // its install section is decorated for NT
  OfferSignature signature;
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

class CatalogueIndex {
 public:
  explicit CatalogueIndex(service::SessionPool& pool) : pool_(pool) {}

  // The offers of all `devices` at once, by device, in a few statements on
  // one session; devices without any are absent. For uploads without ID lists.
  std::map<DeviceKey, std::vector<CatalogueOffer>> OffersFor(std::span<const DeviceKey> devices);
  // The offers of all `id_keys` (upper case) at once, by ID; IDs without any are absent.
  std::map<std::string, std::vector<CatalogueOffer>> OffersForIds(std::span<const std::string> id_keys);
  std::vector<CatalogueOffer> OffersFor(const DeviceKey& device);
  [[nodiscard]] long EntryCount();
  // The packages by the status of their catalogue file: one per INF file and
  // catalogue it names, an INF that names none unsigned.
  [[nodiscard]] std::map<SignatureStatus, long> PackagesBySignature();

 private:
  service::SessionPool& pool_;
};

}  // namespace vantrel::catalogue
