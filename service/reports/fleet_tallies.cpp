/*
 * Keeps a tally for each install and the fleet counts built from those tallies. Count judges one
 * submission, then, in a write transaction with the install locked, stores its tally and passes
 * the old and new tallies to ChangeCounts. CatalogueStamp hashes the catalogue's file and
 * signature rows, so UpToDate and RecountAll can tell when the counts were made against another
 * catalogue. RecountAll walks every install under a named lock and stores the stamp once all are
 * counted.
 */
#include "reports/fleet_tallies.h"

#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "catalogue/submission_judgement.h"
#include "reports/install_tally.h"
#include "reports/report_counts.h"

namespace vantrel::service {
namespace {

// Installs read at a time while recounting.
constexpr std::int64_t kRecountBatch = 500;
constexpr auto kLockRetry = std::chrono::seconds(1);

// Serialises the counting of one install among processes; an upload's
// submission (whose foreign key takes a weaker lock) is not held up.
void LockInstall(SqlSession& session, const std::string& guid) {
  if (session.Kind() == Backend::kPostgres) {
    session.Query("SELECT 1 FROM installs WHERE guid = $1 FOR NO KEY UPDATE", {guid});
  }  // SQLite's write transactions hold the whole database
}

std::string StoredStamp(SqlSession& session) {
  const SqlRows rows = session.Query("SELECT catalogue_stamp FROM report_state");
  return rows.Empty() ? std::string() : rows.Text(0, 0);
}

}  // namespace

void FleetTallies::Count(const std::string& guid, const Submission& submission) {
  // Judging happens before the session is leased and the transaction opened, so the transaction
  // holds only the database work.
  const InstallTally next = TallyOf(submission, catalogue::JudgeDevices(submission, catalogue_));
  const std::string text = TallyText(next);
  const SessionPool::Lease session = pool_.Acquire();
  WriteTransaction transaction(*session);
  LockInstall(*session, guid);
  const SqlRows last = session->Query("SELECT MAX(id) FROM submissions WHERE guid = $1", {guid});
  // Under the lock, a newer submission for the install makes this one stale. The method then
  // returns without committing and leaves the work to the later submission's Count.
  if (last.IsNull(0, 0) || last.Integer(0, 0) != submission.id) return;  // MAX gives one row, NULL for none
  const SqlRows counted = session->Query("SELECT tally FROM report_tallies WHERE guid = $1", {guid});
  // A stored tally that does not parse goes to ChangeCounts as null, just like an install that was
  // never counted.
  const std::optional<InstallTally> old = counted.Empty() ? std::nullopt : TallyFromText(counted.Text(0, 0));
  if (old && *old == next) return;
  ChangeCounts(*session, old ? &*old : nullptr, &next);
  session->Query("INSERT INTO report_tallies (guid, submission_id, tally) VALUES ($1, $2, $3) ON CONFLICT (guid) "
                 "DO UPDATE SET submission_id = excluded.submission_id, tally = excluded.tally",
                 {guid, submission.id, text});
  transaction.Commit();
}

void FleetTallies::Recount(const std::string& guid) {
  if (const std::optional<Submission> last = submissions_.LastSubmission(guid); last && last->id != 0) {
    Count(guid, *last);
  }
}

std::string FleetTallies::CatalogueStamp() {
  // The fixed text for a null catalogue is not hex, so it never equals a hashed stamp.
  if (catalogue_ == nullptr) return "no catalogue";
  const SessionPool::Lease session = pool_.Acquire();
  crypto_generichash_state state;
  // Each row's text ends in a newline, so row borders become part of the hash. Both queries order
  // by id, so equal tables always give equal stamps.
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES);
  const auto add = [&state](const SqlRows& rows) {
    for (std::size_t r = 0; r < rows.Size(); ++r) {
      const std::string line = rows.Text(r, 0) + '\n';
      crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(line.data()), line.size());
    }
  };
  // A file read again gets new signature rows; one removed leaves the list.
  add(session->Query("SELECT id || ' ' || size || ' ' || mtime || ' ' || package_stamp FROM catalog_files ORDER BY id"));
  add(session->Query("SELECT id || ' ' || status FROM catalog_signatures ORDER BY id"));
  unsigned char digest[crypto_generichash_BYTES];
  crypto_generichash_final(&state, digest, sizeof digest);
  // sodium_bin2hex writes a terminating NUL, so the buffer gets one extra byte, and pop_back then
  // removes it.
  std::string hex(2 * sizeof digest + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest, sizeof digest);
  hex.pop_back();
  return hex;
}

bool FleetTallies::UpToDate() {
  const std::string stamp = CatalogueStamp();
  return StoredStamp(*pool_.Acquire()) == stamp;
}

bool FleetTallies::RecountAll(const std::stop_token& stop, const std::function<void(long, long)>& progress) {
  const SessionPool::Lease holder = pool_.Acquire();
  const StatementDeadline unbounded(*holder, kNoDeadline);
  // Waited for a second at a time, so that a stop is never held up by another process's recount.
  while (!holder->TryLock(NamedLock::kReportRecount)) {
    std::mutex mutex;
    std::condition_variable_any stopped;
    std::unique_lock lock(mutex);
    // Nothing notifies this variable, so wait_for ends early only when a stop is requested and
    // then returns true. In that case the method gives up without taking the lock.
    if (stopped.wait_for(lock, stop, kLockRetry, [&stop] { return stop.stop_requested(); })) return false;
  }
  const ScopedLock recounting(*holder, NamedLock::kReportRecount, std::adopt_lock);
  // The stamp is taken before the walk and stored at its end, so a catalogue change during the
  // walk leaves UpToDate false.
  const std::string stamp = CatalogueStamp();
  if (StoredStamp(*holder) == stamp) return true;  // another process did it meanwhile
  const long of = static_cast<long>(holder->Query("SELECT COUNT(*) FROM installs").Integer(0, 0));
  long done = 0;
  std::string after;
  while (!stop.stop_requested()) {
    // Pages by guid, resuming after the last guid of the previous batch, so earlier installs are
    // not read again.
    const SqlRows batch = holder->Query("SELECT guid FROM installs WHERE guid > $1 ORDER BY guid LIMIT $2",
                                        {after, kRecountBatch});
    // An empty batch means every install has been counted. The old state row is replaced by the
    // new stamp in one transaction.
    if (batch.Empty()) {
      WriteTransaction transaction(*holder);
      holder->ExecuteScript("DELETE FROM report_state");
      holder->Query("INSERT INTO report_state (catalogue_stamp) VALUES ($1)", {stamp});
      transaction.Commit();
      return true;
    }
    for (std::size_t r = 0; r < batch.Size() && !stop.stop_requested(); ++r) {
      Recount(batch.Text(r, 0));
      // of was counted once at the start, so done can differ from it if installs change during the
      // walk.
      if (progress) progress(++done, of);
    }
    after = batch.Text(batch.Size() - 1, 0);
  }
  // A stop leaves report_state as it was, so UpToDate still reads the counts as stale.
  return false;
}

}  // namespace vantrel::service
