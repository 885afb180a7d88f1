#pragma once
// Installs and their submissions, on either backend. One transaction per
// submission; an install keeps its last few.

#include <chrono>
#include <optional>
#include <string>

#include "model/submission.h"
#include "store/session_pool.h"

namespace vantrel::service {

inline constexpr int kDefaultKeptSubmissions = 10;

// Every method throws DatabaseError (DatabaseUnavailable when a retry may
// succeed); a submission that throws was not stored at all.
class SubmissionStore {
 public:
  // Adds the devices table's columns for fields newer than the database.
  explicit SubmissionStore(SessionPool& pool, int kept_submissions = kDefaultKeptSubmissions);

  [[nodiscard]] bool KnowsGuid(const std::string& guid);
  // Stores the submission under `guid` (created when new) and drops the
  // install's submissions beyond the last `kept_submissions`; returns its ID.
  std::int64_t StoreSubmission(const std::string& guid, bool new_install, const Upload& upload);
  // The GUID's last submission; nullopt for an unknown GUID.
  std::optional<Submission> LastSubmission(const std::string& guid);
  [[nodiscard]] long SubmissionCount();
  // Throws DatabaseError unless the database answers a trivial query within `within`.
  void Ping(std::chrono::milliseconds within);

 private:
  SessionPool& pool_;
  int kept_;
};

}  // namespace vantrel::service
