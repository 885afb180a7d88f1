#include "catalogue/catalogue_index.h"

#include <algorithm>

namespace vantrel::catalogue {
namespace {

using service::SqlRows;

std::optional<DriverDate> DateFromIso(const std::string& iso) {
  if (iso.size() != 10) return std::nullopt;
  return DriverDate{std::atoi(iso.c_str()), std::atoi(iso.c_str() + 5), std::atoi(iso.c_str() + 8)};
}

constexpr std::size_t kDevicesPerQuery = 1000;  // 3,000 parameters: within both backends' limits

// The offers of `count` devices, each device looked up in the index (SQLite
// keeps a CROSS JOIN's order; scanning the catalogue for each device is what
// it would choose otherwise): "WITH d (…) AS (VALUES ($1, $2, $3), …) SELECT … FROM d JOIN catalog_entries e …".
std::string OffersQuery(std::size_t count) {
  std::string sql = "WITH d (bus, vendor, product) AS (VALUES ";
  for (std::size_t i = 0; i < count; ++i) {
    sql += (i == 0 ? "($" : ", ($") + std::to_string(3 * i + 1) + ", $" + std::to_string(3 * i + 2) + ", $" +
           std::to_string(3 * i + 3) + ")";
  }
  sql +=
      ") SELECT e.os_major, e.os_minor, e.os_build, e.date, e.v0, e.v1, e.v2, e.v3, e.version_text, f.provider, "
      "e.description, f.path, e.by_hardware_id, p.id, p.zip_sha256, p.zip_bytes, e.bus, e.vendor, e.product, e.architecture "
      "FROM d CROSS JOIN catalog_entries e JOIN catalog_files f ON f.id = e.file_id "
      "LEFT JOIN catalog_packages p ON p.id = f.package_id AND p.problem = '' "
      "WHERE e.bus = d.bus AND e.vendor = d.vendor AND e.product = d.product";
  return sql;
}

CatalogueOffer OfferOf(const SqlRows& rows, std::size_t r) {
  CatalogueOffer offer;
  offer.os = {static_cast<std::uint32_t>(rows.Integer(r, 0)), static_cast<std::uint32_t>(rows.Integer(r, 1)),
              static_cast<std::uint32_t>(rows.Integer(r, 2))};
  offer.date = DateFromIso(rows.Text(r, 3));
  if (!rows.IsNull(r, 4)) {
    DriverVersion version;
    for (std::size_t i = 0; i < 4; ++i) version.parts[i] = static_cast<std::uint32_t>(rows.Integer(r, 4 + i));
    offer.version = version;
  }
  offer.version_text = rows.Text(r, 8);
  offer.provider = rows.Text(r, 9);
  offer.description = rows.Text(r, 10);
  offer.inf = rows.Text(r, 11);
  offer.by_hardware_id = rows.Integer(r, 12) != 0;
  offer.package_id = rows.Text(r, 13);
  offer.package_sha256 = rows.Text(r, 14);
  offer.package_bytes = static_cast<std::uintmax_t>(rows.Integer(r, 15));
  offer.architecture = rows.Text(r, 19);
  return offer;
}

}  // namespace

std::vector<CatalogueOffer> CatalogueIndex::OffersFor(const DeviceKey& device) {
  auto offers = OffersFor(std::span(&device, 1));
  return offers.empty() ? std::vector<CatalogueOffer>() : std::move(offers.begin()->second);
}

std::map<DeviceKey, std::vector<CatalogueOffer>> CatalogueIndex::OffersFor(std::span<const DeviceKey> devices) {
  std::vector<DeviceKey> distinct(devices.begin(), devices.end());
  std::ranges::sort(distinct);
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::map<DeviceKey, std::vector<CatalogueOffer>> offers;
  const service::SessionPool::Lease session = pool_.Acquire();
  std::vector<service::SqlParam> params;
  for (std::size_t first = 0; first < distinct.size(); first += kDevicesPerQuery) {
    const std::size_t count = std::min(kDevicesPerQuery, distinct.size() - first);
    params.clear();
    for (std::size_t i = first; i < first + count; ++i) {
      params.insert(params.end(), {distinct[i].bus, distinct[i].vendor, distinct[i].product});
    }
    const SqlRows rows = session->Query(OffersQuery(count), params);
    for (std::size_t r = 0; r < rows.Size(); ++r) {
      offers[{rows.Text(r, 16), rows.Text(r, 17), rows.Text(r, 18)}].push_back(OfferOf(rows, r));
    }
  }
  return offers;
}

long CatalogueIndex::EntryCount() {
  return static_cast<long>(pool_.Acquire()->Query("SELECT COUNT(*) FROM catalog_entries").Integer(0, 0));
}

}  // namespace vantrel::catalogue
