/*
 * Answers device and ID lookups against the imported catalogue tables. Each batch lookup removes
 * repeated keys with Distinct, leases one session and sends the keys in chunks. Each chunk is one
 * statement built by OffersQuery, whose VALUES list holds the chunk's parameters in order. OfferOf
 * turns every result row into a CatalogueOffer, reading columns by their position in
 * kOfferColumns. The two counts are single aggregate statements, each on a freshly leased session.
 */
#include "catalogue/catalogue_index.h"

#include <algorithm>

namespace vantrel::catalogue {
namespace {

using service::SqlRows;

// Expects "YYYY-MM-DD". For "2021-07-15", atoi reads 2021 from the start, 7 from offset 5 and 15
// from offset 8, each stopping at the next dash. Any other length gives no date.
std::optional<DriverDate> DateFromIso(const std::string& iso) {
  if (iso.size() != 10) return std::nullopt;
  return DriverDate{std::atoi(iso.c_str()), std::atoi(iso.c_str() + 5), std::atoi(iso.c_str() + 8)};
}

// OffersFor spends three parameters per device, so one statement carries up to 1000 devices.
// OffersForIds spends one per ID, so one statement carries up to 3000 IDs.
constexpr std::size_t kParametersPerQuery = 3000;  // within both backends' limits

// OfferOf and the key lookups read these columns by position, so adding or moving a column here
// shifts every index used there.
constexpr const char* kOfferColumns =
    "e.os_major, e.os_minor, e.os_build, e.date, e.v0, e.v1, e.v2, e.v3, e.version_text, f.provider, "
    "e.description, f.path, e.hardware_id, p.id, p.zip_sha256, p.zip_bytes, e.architecture, e.id_key, "
    "e.line_position, e.feature_score, e.bus, e.vendor, e.product, e.nt_install, s.status, s.signer, s.publisher, "
    "s.signed_at";
// Index of e.bus in kOfferColumns; vendor and product follow at 21 and 22.
constexpr std::size_t kFirstKeyColumn = 20;  // bus, vendor, product

// The offers of `rows` values of `columns` parameters each, each looked up in
// the index (SQLite keeps a CROSS JOIN's order; scanning the catalogue for
// each value is what it would choose otherwise):
// "WITH d (…) AS (VALUES ($1, $2, $3), …) SELECT … FROM d CROSS JOIN catalog_entries e … WHERE <match>".
std::string OffersQuery(std::string_view names, std::size_t columns, std::size_t rows, std::string_view match) {
  // For three columns and two rows the list is ($1, $2, $3), ($4, $5, $6). The numbers follow the
  // order in which the caller fills its parameter vector.
  std::string sql = "WITH d (" + std::string(names) + ") AS (VALUES ";
  std::size_t param = 1;
  for (std::size_t row = 0; row < rows; ++row) {
    sql += row == 0 ? "(" : ", (";
    for (std::size_t column = 0; column < columns; ++column) sql += (column == 0 ? "$" : ", $") + std::to_string(param++);
    sql += ")";
  }
  sql += ") SELECT " + std::string(kOfferColumns) +
         " FROM d CROSS JOIN catalog_entries e JOIN catalog_files f ON f.id = e.file_id "
         "LEFT JOIN catalog_packages p ON p.id = f.package_id AND p.problem = '' "
         "LEFT JOIN catalog_signatures s ON s.id = e.signature_id WHERE " +
         std::string(match);
  return sql;
}

// Column 4 (v0) alone decides whether the entry has a version at all. A null signed_at gives no
// signing time.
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
  offer.id = rows.Text(r, 12);
  offer.package_id = rows.Text(r, 13);
  offer.package_sha256 = rows.Text(r, 14);
  offer.package_bytes = static_cast<std::uintmax_t>(rows.Integer(r, 15));
  offer.architecture = rows.Text(r, 16);
  offer.id_key = rows.Text(r, 17);
  offer.line_position = static_cast<std::uint32_t>(rows.Integer(r, 18));
  offer.feature_score = static_cast<std::uint32_t>(rows.Integer(r, 19));
  offer.nt_install = rows.Integer(r, 23) != 0;
  offer.signature = {SignatureStatusOf(rows.Text(r, 24)), rows.Text(r, 25), rows.Text(r, 26),
                     rows.IsNull(r, 27) ? std::nullopt : std::optional<std::int64_t>(rows.Integer(r, 27))};
  return offer;
}

// Sorts and removes repeats, so each key is sent once and no chunk holds a duplicate; T needs both
// < and ==.
template <typename T>
std::vector<T> Distinct(std::span<const T> values) {
  std::vector<T> distinct(values.begin(), values.end());
  std::ranges::sort(distinct);
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  return distinct;
}

}  // namespace

// The batch lookup for one device. Its map holds at most that device's key, and an empty map means
// the device has no offers.
std::vector<CatalogueOffer> CatalogueIndex::OffersFor(const DeviceKey& device) {
  auto offers = OffersFor(std::span(&device, 1));
  return offers.empty() ? std::vector<CatalogueOffer>() : std::move(offers.begin()->second);
}

std::map<DeviceKey, std::vector<CatalogueOffer>> CatalogueIndex::OffersFor(std::span<const DeviceKey> devices) {
  const std::vector<DeviceKey> distinct = Distinct(devices);
  std::map<DeviceKey, std::vector<CatalogueOffer>> offers;
  // One lease serves every chunk. With no devices, no statement runs and the map stays empty.
  const service::SessionPool::Lease session = pool_.Acquire();
  std::vector<service::SqlParam> params;
  // Chunks of 1000 devices: 2500 distinct devices go out as 1000, 1000 and 500.
  for (std::size_t first = 0; first < distinct.size(); first += kParametersPerQuery / 3) {
    const std::size_t count = std::min(kParametersPerQuery / 3, distinct.size() - first);
    params.clear();
    for (std::size_t i = first; i < first + count; ++i) {
      params.insert(params.end(), {distinct[i].bus, distinct[i].vendor, distinct[i].product});
    }
    const SqlRows rows = session->Query(
        OffersQuery("bus, vendor, product", 3, count, "e.bus = d.bus AND e.vendor = d.vendor AND e.product = d.product"),
        params);
    for (std::size_t r = 0; r < rows.Size(); ++r) {
      // The key is read back from the entry's own columns, which the match made equal to the
      // device's. So one device's offers gather under one key across all chunks.
      offers[{rows.Text(r, kFirstKeyColumn), rows.Text(r, kFirstKeyColumn + 1), rows.Text(r, kFirstKeyColumn + 2)}]
          .push_back(OfferOf(rows, r));
    }
  }
  return offers;
}

std::map<std::string, std::vector<CatalogueOffer>> CatalogueIndex::OffersForIds(std::span<const std::string> id_keys) {
  const std::vector<std::string> distinct = Distinct(id_keys);
  std::map<std::string, std::vector<CatalogueOffer>> offers;
  const service::SessionPool::Lease session = pool_.Acquire();
  std::vector<service::SqlParam> params;
  for (std::size_t first = 0; first < distinct.size(); first += kParametersPerQuery) {
    const std::size_t count = std::min(kParametersPerQuery, distinct.size() - first);
    params.assign(distinct.begin() + static_cast<std::ptrdiff_t>(first),
                  distinct.begin() + static_cast<std::ptrdiff_t>(first + count));
    const SqlRows rows = session->Query(OffersQuery("id", 1, count, "e.id_key = d.id"), params);
    for (std::size_t r = 0; r < rows.Size(); ++r) {
      CatalogueOffer offer = OfferOf(rows, r);
      // Grouped by the entry's id_key, which the match makes equal to the ID looked up.
      offers[offer.id_key].push_back(std::move(offer));
    }
  }
  return offers;
}

std::map<SignatureStatus, long> CatalogueIndex::PackagesBySignature() {
  std::map<SignatureStatus, long> counts;
  // Every status starts at zero, so all four appear even when the tables hold none.
  for (const auto status : {SignatureStatus::kTrusted, SignatureStatus::kUntrusted, SignatureStatus::kInvalid,
                            SignatureStatus::kUnsigned}) {
    counts[status] = 0;
  }
  // Counts signature rows by status, and counts problem-free files with no signature row as
  // unsigned. Both parts are added with +=, so any stored 'unsigned' rows sum with the second
  // part.
  const SqlRows rows = pool_.Acquire()->Query(
      "SELECT s.status, COUNT(*) FROM catalog_signatures s GROUP BY s.status "
      "UNION ALL SELECT 'unsigned', COUNT(*) FROM catalog_files f WHERE f.problem = '' AND "
      "NOT EXISTS (SELECT 1 FROM catalog_signatures s WHERE s.file_id = f.id)");
  for (std::size_t r = 0; r < rows.Size(); ++r) counts[SignatureStatusOf(rows.Text(r, 0))] += static_cast<long>(rows.Integer(r, 1));
  return counts;
}

long CatalogueIndex::EntryCount() {
  // The aggregate gives exactly one row with one column.
  return static_cast<long>(pool_.Acquire()->Query("SELECT COUNT(*) FROM catalog_entries").Integer(0, 0));
}

}  // namespace vantrel::catalogue
