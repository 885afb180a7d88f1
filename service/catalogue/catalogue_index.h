#pragma once
// The catalogue's model entries, looked up by device: what the judge asks.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalogue/driver_package.h"
#include "store/session_pool.h"

namespace vantrel::catalogue {

// One driver offered for a device.
struct CatalogueOffer {
  OsRequirement os;
  std::string architecture;  // empty: every architecture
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

class CatalogueIndex {
 public:
  explicit CatalogueIndex(service::SessionPool& pool) : pool_(pool) {}

  // The offers of all `devices` at once, by device, in a few statements on
  // one session; devices without any are absent.
  std::map<DeviceKey, std::vector<CatalogueOffer>> OffersFor(std::span<const DeviceKey> devices);
  std::vector<CatalogueOffer> OffersFor(const DeviceKey& device);
  [[nodiscard]] long EntryCount();

 private:
  service::SessionPool& pool_;
};

}  // namespace vantrel::catalogue
