#pragma once
// The service's store: install GUIDs and every submission with its devices,
// in SQLite (WAL), one transaction per submission.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "form_body.h"
#include "sqlite_statement.h"

namespace vantrel::service {

// An install's last upload: its OS field and its devices.
struct Submission {
  std::string os;
  std::vector<UploadedDevice> devices;
};

class Database {
 public:
  // Opens or creates the file; throws DatabaseError naming it.
  explicit Database(const std::filesystem::path& file);

  [[nodiscard]] bool KnowsGuid(const std::string& guid);
  // Stores the submission under `guid` (created when new); returns false, with
  // nothing stored, when the transaction fails.
  bool StoreSubmission(const std::string& guid, bool new_install, const Upload& upload);
  // The GUID's last submission; nullopt for an unknown GUID.
  std::optional<Submission> LastSubmission(const std::string& guid);
  [[nodiscard]] long SubmissionCount();

 private:
  void Execute(const char* sql);

  Connection db_;
};

}  // namespace vantrel::service
