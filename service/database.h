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

namespace vantrel::service {

class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Database {
 public:
  // Opens or creates the file; throws DatabaseError naming it.
  explicit Database(const std::filesystem::path& file);

  [[nodiscard]] bool KnowsGuid(const std::string& guid);
  // Stores the submission under `guid` (created when new); returns false, with
  // nothing stored, when the transaction fails.
  bool StoreSubmission(const std::string& guid, bool new_install, const Upload& upload);
  // The devices of the GUID's last submission; nullopt for an unknown GUID.
  std::optional<std::vector<UploadedDevice>> LastSubmission(const std::string& guid);
  [[nodiscard]] long SubmissionCount();

 private:
  struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  void Execute(const char* sql);

  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace vantrel::service
