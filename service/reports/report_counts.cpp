/*
 * Turns an install's old and new tallies into signed changes per report row and writes them as
 * upserts that add each change to the stored count. ChangeCounts subtracts every gap and package
 * of the old tally and adds those of the next one into ordered maps, so a key both tallies share
 * with equal values nets to zero and is skipped. It then writes gaps, packages, and the Windows
 * and client rows, in that order. A write that decreases a row deletes it once its count reaches
 * zero or below, and each table's rows are touched in key order.
 */
#include "reports/report_counts.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace vantrel::service {
namespace {

// A count's change, with what a new row is written with.
struct GapChange {
  // Each gap adds one install and its device count; class_name and name only matter when the
  // upsert inserts a row, since on conflict it leaves a row's labels as they are.
  std::int64_t installs = 0, devices = 0;
  std::string class_name, name;
};
struct PackageChange {
  // installs counts installs that need the package, outranked those where it is outranked, devices
  // the sum of the devices it is best for.
  std::int64_t installs = 0, outranked = 0, devices = 0;
};

template <typename Key, typename Change>
using Changes = std::map<Key, Change>;

// The 0 or 1 that one install's flag adds to a package count.
std::int64_t Flag(bool on) { return on ? 1 : 0; }

// `sign` is -1 for the old tally and +1 for the next. Example: a gap with 3 devices in the old
// tally and 5 in the next nets to installs 0, devices +2, so only the device count changes.
void AddGaps(const InstallTally& tally, std::int64_t sign, Changes<GapKey, GapChange>& changes) {
  for (const auto& [key, gap] : tally.gaps) {
    GapChange& change = changes[key];
    change.installs += sign;
    change.devices += sign * gap.devices;
    // Labels come only from the adding side, so a key present only in the old tally carries empty
    // labels.
    if (sign > 0) change.class_name = gap.class_name, change.name = gap.name;
  }
}

// Example: a package needed with 2 devices in the old tally and not needed with 2 in the next nets
// to installs -1, outranked 0, devices 0, so it is still written.
void AddPackages(const InstallTally& tally, std::int64_t sign, Changes<std::string, PackageChange>& changes) {
  for (const auto& [inf, package] : tally.packages) {
    PackageChange& change = changes[inf];
    change.installs += sign * Flag(package.needed);
    change.outranked += sign * Flag(package.outranked);
    change.devices += sign * package.devices;
  }
}

void WriteGaps(SqlSession& session, const Changes<GapKey, GapChange>& changes) {
  for (const auto& [key, change] : changes) {
    // A key whose subtraction and addition cancel writes nothing, so an unchanged upload costs no
    // query here.
    if (change.installs == 0 && change.devices == 0) continue;
    // With no row yet, the change itself becomes the counts; otherwise the change is added to the
    // stored counts.
    session.Query(
        "INSERT INTO report_gaps (bus, vendor, product, hardware_id, installs, devices, class, name) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (bus, vendor, product, hardware_id) DO UPDATE SET "
        "installs = report_gaps.installs + excluded.installs, devices = report_gaps.devices + excluded.devices",
        {key.bus, key.vendor, key.product, key.hardware_id, change.installs, change.devices, change.class_name,
         change.name});
    // Only a decrease can bring installs to zero; the delete then drops the row, including one
    // just inserted with negative counts.
    if (change.installs < 0) {
      session.Query("DELETE FROM report_gaps WHERE bus = $1 AND vendor = $2 AND product = $3 AND hardware_id = $4 "
                    "AND installs <= 0",
                    {key.bus, key.vendor, key.product, key.hardware_id});
    }
  }
}

void WritePackages(SqlSession& session, const Changes<std::string, PackageChange>& changes) {
  for (const auto& [inf, change] : changes) {
    if (change.installs == 0 && change.outranked == 0 && change.devices == 0) continue;
    session.Query(
        "INSERT INTO report_packages (inf, installs, outranked, devices) VALUES ($1, $2, $3, $4) "
        "ON CONFLICT (inf) DO UPDATE SET installs = report_packages.installs + excluded.installs, "
        "outranked = report_packages.outranked + excluded.outranked, devices = report_packages.devices + excluded.devices",
        {inf, change.installs, change.outranked, change.devices});
    // The row goes once its devices sum is zero or below; its installs and outranked counts do not
    // decide this.
    if (change.devices < 0) {
      session.Query("DELETE FROM report_packages WHERE inf = $1 AND devices <= 0", {inf});
    }
  }
}

// An install's move from one row of the installs by Windows, or by client,
// to another: the rows changed in key order.
template <typename Key>
void MoveInstall(const std::optional<Key>& from, const std::optional<Key>& to,
                 const std::function<void(const Key&, std::int64_t)>& add) {
  // The same key before and after, or no key either time, changes no row.
  if (from == to) return;
  // Example: client 1.2 to 1.3 gives {1.2: -1, 1.3: +1}; the map writes them in key order
  // whichever is the source.
  std::map<Key, std::int64_t> changes;
  if (from) changes[*from] -= 1;
  if (to) changes[*to] += 1;
  for (const auto& [key, change] : changes) add(key, change);
}

void WriteInstalls(SqlSession& session, const InstallTally* old, const InstallTally* next) {
  using Windows = std::pair<std::string, std::string>;
  // A null tally gives no key, so an install entering the counts only adds a row's install and one
  // leaving only subtracts.
  const auto windows = [](const InstallTally* t) { return t ? std::optional(Windows(t->windows, t->architecture)) : std::nullopt; };
  const auto client = [](const InstallTally* t) { return t ? std::optional(t->client) : std::nullopt; };
  MoveInstall<Windows>(windows(old), windows(next), [&session](const Windows& key, std::int64_t change) {
    session.Query("INSERT INTO report_windows (version, architecture, installs) VALUES ($1, $2, $3) "
                  "ON CONFLICT (version, architecture) DO UPDATE SET installs = report_windows.installs + excluded.installs",
                  {key.first, key.second, change});
    // Only a decrease can empty the row, so only then is the delete tried.
    if (change < 0) {
      session.Query("DELETE FROM report_windows WHERE version = $1 AND architecture = $2 AND installs <= 0",
                    {key.first, key.second});
    }
  });
  MoveInstall<std::string>(client(old), client(next), [&session](const std::string& key, std::int64_t change) {
    session.Query("INSERT INTO report_clients (version, installs) VALUES ($1, $2) "
                  "ON CONFLICT (version) DO UPDATE SET installs = report_clients.installs + excluded.installs",
                  {key, change});
    if (change < 0) session.Query("DELETE FROM report_clients WHERE version = $1 AND installs <= 0", {key});
  });
}

}  // namespace

// Every call writes the tables in one fixed order: gaps, packages, Windows, clients.
void ChangeCounts(SqlSession& session, const InstallTally* old, const InstallTally* next) {
  Changes<GapKey, GapChange> gaps;
  Changes<std::string, PackageChange> packages;
  // With both tallies null, every map stays empty and no query runs.
  if (old != nullptr) AddGaps(*old, -1, gaps), AddPackages(*old, -1, packages);
  if (next != nullptr) AddGaps(*next, +1, gaps), AddPackages(*next, +1, packages);
  WriteGaps(session, gaps);
  WritePackages(session, packages);
  WriteInstalls(session, old, next);
}

}  // namespace vantrel::service
