#pragma once
// Keeps the fleet's report counts: each install counted by its last
// submission, as judged against the catalogue in use.

#include <functional>
#include <stop_token>
#include <string>

#include "catalogue/catalogue.h"
#include "model/submission.h"
#include "store/session_pool.h"
#include "submissions/submission_store.h"

namespace vantrel::service {

// Every method throws DatabaseError.
class FleetTallies {
 public:
  // `catalogue` may be null: no package fits any device.
  FleetTallies(SessionPool& pool, SubmissionStore& submissions, catalogue::Catalogue* catalogue)
      : pool_(pool), submissions_(submissions), catalogue_(catalogue) {}

  // Counts `submission`, just stored for `guid`, in place of what the install
  // counted before; a submission that is no longer the install's last is left
  // to the later one.
  void Count(const std::string& guid, const Submission& submission);
  // Counts the install's last submission again.
  void Recount(const std::string& guid);

  // Whether the counts were made against the catalogue now in the database.
  [[nodiscard]] bool UpToDate();
  // Counts every install again, one at a time, with `progress` told of each
  // (done so far, of all); at the end the counts are marked up to date.
  // Returns false when `stop` was asked for first. Among processes sharing
  // the database, one recounts and the others wait, then find it done.
  bool RecountAll(const std::stop_token& stop, const std::function<void(long done, long of)>& progress = {});

 private:
  // What the judgements depend on: the catalogue's files and their signatures.
  std::string CatalogueStamp();

  SessionPool& pool_;
  SubmissionStore& submissions_;
  catalogue::Catalogue* catalogue_;
};

}  // namespace vantrel::service
