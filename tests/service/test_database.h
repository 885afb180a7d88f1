#pragma once
// A fresh, empty service database on each backend: an SQLite file in a
// temporary folder, or a database of its own on the PostgreSQL server named by
// the PG* environment (pg_virtualenv sets it). Without that server the
// PostgreSQL cases are skipped, unless VANTREL_TEST_POSTGRES=1 demands them.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "store/postgres_session.h"
#include "store/session_pool.h"

#include "real_hives.h"

namespace vantrel::test {

enum class TestBackend { kSqlite, kPostgres };

inline std::string BackendName(const testing::TestParamInfo<TestBackend>& info) {
  return info.param == TestBackend::kSqlite ? "Sqlite" : "Postgres";
}

inline bool PostgresDemanded() {
  const char* demanded = std::getenv("VANTREL_TEST_POSTGRES");
  return demanded && std::string(demanded) == "1";
}

inline bool PostgresReachable() { return std::getenv("PGHOST") != nullptr || PostgresDemanded(); }

class TestDatabase {
 public:
  explicit TestDatabase(TestBackend backend) {
    if (backend == TestBackend::kSqlite) {
      location_ = (dir_.Path() / "service.db").string();
      return;
    }
    std::mt19937_64 random{std::random_device{}()};
    name_ = "vantrel_test_" + std::to_string(random());
    service::PostgresSession("postgresql:///postgres").ExecuteScript("CREATE DATABASE " + name_);
    location_ = "postgresql:///" + name_;
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  ~TestDatabase() {
    if (name_.empty()) return;
    try {
      service::PostgresSession("postgresql:///postgres").ExecuteScript("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    } catch (const service::DatabaseError&) {
    }
  }

  // An SQLite file or a postgresql:// URI, as --db takes it.
  [[nodiscard]] const std::string& Location() const { return location_; }
  [[nodiscard]] const std::filesystem::path& Folder() const { return dir_.Path(); }
  std::unique_ptr<service::SessionPool> OpenPool(std::size_t size = 4) const {
    return service::OpenDatabasePool(location_, size);
  }

 private:
  TempDir dir_;
  std::string name_;  // of the PostgreSQL database
  std::string location_;
};

// A fixture parameterised by backend; PostgreSQL cases skip without a server.
class BackendTest : public testing::TestWithParam<TestBackend> {
 protected:
  void SetUp() override {
    if (GetParam() == TestBackend::kPostgres && !PostgresReachable()) {
      GTEST_SKIP() << "no PostgreSQL server (run under pg_virtualenv)";
    }
    database_ = std::make_unique<TestDatabase>(GetParam());
  }
  std::unique_ptr<TestDatabase> database_;
};

#define VANTREL_ON_BOTH_BACKENDS(suite)                                                                             \
  INSTANTIATE_TEST_SUITE_P(Backends, suite, testing::Values(test::TestBackend::kSqlite, test::TestBackend::kPostgres), \
                           test::BackendName)

}  // namespace vantrel::test
