// The database layer itself: schema versions and migrations, the pool's bounds.

#include <gtest/gtest.h>

#include <thread>

#include "submissions/submission_store.h"
#include "service/test_database.h"
#include "store/postgres_session.h"
#include "store/schema.h"
#include "store/sqlite_session.h"

namespace vantrel::service {
namespace {

// The tables of the release before schema versions, with one install's upload
// and a catalogue file, as that release left them.
constexpr const char* kReleaseBeforeVersions = R"sql(
  CREATE TABLE installs (guid TEXT PRIMARY KEY, created TEXT NOT NULL DEFAULT (datetime('now')));
  CREATE TABLE submissions (id INTEGER PRIMARY KEY, guid TEXT NOT NULL REFERENCES installs(guid),
    received TEXT NOT NULL DEFAULT (datetime('now')), os TEXT, app_version TEXT, login INTEGER, username TEXT);
  CREATE TABLE devices (submission_id INTEGER NOT NULL REFERENCES submissions(id), entry INTEGER NOT NULL,
    name TEXT, maker TEXT, vendor TEXT, product TEXT, driver_version TEXT, driver_date TEXT,
    class TEXT, class_description TEXT, bus TEXT, PRIMARY KEY (submission_id, entry));
  CREATE INDEX submissions_by_guid ON submissions(guid, id);
  CREATE TABLE catalog_files (id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, size INTEGER NOT NULL,
    mtime INTEGER NOT NULL, provider TEXT, problem TEXT);
  CREATE TABLE catalog_entries (file_id INTEGER NOT NULL, bus TEXT NOT NULL, vendor TEXT NOT NULL,
    product TEXT NOT NULL, hardware_id TEXT, description TEXT, os_major INTEGER, os_minor INTEGER,
    os_build INTEGER, date TEXT, v0 INTEGER, v1 INTEGER, v2 INTEGER, v3 INTEGER, version_text TEXT);
  INSERT INTO installs (guid) VALUES ('{11111111-2222-3333-4444-555555555555}');
  INSERT INTO submissions (guid, os, app_version, login, username)
    VALUES ('{11111111-2222-3333-4444-555555555555}', '6.1.7601', '5.3.0.0', 0, '');
  INSERT INTO devices VALUES (1, 0, 'Nic', 'Maker', '8086', '100E', '1.0', '1-1-2020', 'NET', 'Network adapters', 'PCI');
  INSERT INTO catalog_files (path, size, mtime, provider, problem) VALUES ('a/x.inf', 10, 20, 'Vendor', '');
)sql";

// A database written by the release before schema versions must open under the current schema,
// keeping its rows and gaining the new tables.
TEST(SchemaMigration, ADatabaseOfTheReleaseBeforeVersionsKeepsItsDataAndGainsTheNewTables) {
  const test::TempDir dir;
  const auto file = dir.Path() / "old.db";
  // Writes the old tables straight to the file, bypassing the pool and its migration.
  SqliteSession(file).ExecuteScript(kReleaseBeforeVersions);

  // Opening the pool migrates the file up to kSchemaVersion.
  const auto pool = OpenDatabasePool(file.string(), 2);
  auto session = pool->Acquire();
  EXPECT_EQ(SchemaVersion(*session), kSchemaVersion);
  SubmissionStore database(*pool);
  const auto last = database.LastSubmission("{11111111-2222-3333-4444-555555555555}");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->os, "6.1.7601");
  ASSERT_EQ(last->devices.size(), 1u);
  EXPECT_EQ(last->devices[0].class_description, "Network adapters");
  // Old rows gain has_driver as true, while fields that old release did not send come back empty.
  EXPECT_TRUE(last->devices[0].has_driver) << "every device of that release had one";
  EXPECT_EQ(last->devices[0].hardware_ids, "") << "not sent then: unknown";
  EXPECT_EQ(last->machine.architecture, "");
  // The catalogue is read again at the next import, now with how each entry matches.
  EXPECT_EQ(session->Query("SELECT size FROM catalog_files").Integer(0, 0), -1);
  EXPECT_EQ(session->Query("SELECT COUNT(*) FROM catalog_packages").Integer(0, 0), 0);
  // Storing a second upload for the existing install succeeds after migration, so the count goes
  // from one to two.
  database.StoreSubmission("{11111111-2222-3333-4444-555555555555}", false, Upload{});
  EXPECT_EQ(database.SubmissionCount(), 2);
}

using SchemaOnBoth = test::BackendTest;

// The first pool is opened and closed in its own scope. Reopening must leave exactly one version
// row, and a version above kSchemaVersion must be refused with a DatabaseError.
TEST_P(SchemaOnBoth, OpensAgainWithoutChangeAndRefusesANewerRelease) {
  { const auto first = database_->OpenPool(); }
  {
    const auto again = database_->OpenPool();
    auto session = again->Acquire();
    EXPECT_EQ(SchemaVersion(*session), kSchemaVersion);
    EXPECT_EQ(session->Query("SELECT COUNT(*) FROM schema_version").Integer(0, 0), 1);
    // Done inside the block so that this session and its pool are released before the next open.
    session->Query("UPDATE schema_version SET version = $1", {kSchemaVersion + 1});
  }
  try {
    database_->OpenPool();
    FAIL() << "a newer schema was opened";
  } catch (const DatabaseError& error) {
    EXPECT_NE(std::string(error.what()).find("newer than this release knows"), std::string::npos) << error.what();
  }
}

// Four threads open pools on the same fresh database at once. None may fail, and the
// schema_version table must end up with one row, not one per thread.
TEST_P(SchemaOnBoth, ProcessesStartingTogetherMigrateOnce) {
  std::vector<std::thread> starts;
  std::atomic<int> failures = 0;
  for (int i = 0; i < 4; ++i) {
    starts.emplace_back([&] {
      try {
        database_->OpenPool(1);
      } catch (const DatabaseError&) {
        ++failures;
      }
    });
  }
  for (auto& start : starts) start.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(database_->OpenPool(1)->Acquire()->Query("SELECT COUNT(*) FROM schema_version").Integer(0, 0), 1);
}

// A failed store must roll back in full and leave none of its rows.
TEST_P(SchemaOnBoth, AFailedSubmissionLeavesNothingBehind) {
  const auto pool = database_->OpenPool();
  SubmissionStore database(*pool);
  Upload upload;
  upload.devices.resize(3);
  // The first store creates install {A} with three device rows.
  database.StoreSubmission("{A}", true, upload);
  // The same install created twice: the second transaction fails whole.
  EXPECT_THROW(database.StoreSubmission("{A}", true, upload), DatabaseError);
  EXPECT_EQ(database.SubmissionCount(), 1);
  EXPECT_EQ(pool->Acquire()->Query("SELECT COUNT(*) FROM devices").Integer(0, 0), 3);
}

// All the new device and machine fields must be read back unchanged, and a device without a driver
// keeps has_driver false.
TEST_P(SchemaOnBoth, ListsInstalledDriversAndDevicesWithoutDriverAreKept) {
  const auto pool = database_->OpenPool();
  Upload upload;
  upload.machine = {"ARM64", "10", "0"};
  upload.devices.resize(2);
  upload.devices[0].hardware_ids = "PCI\\VEN_8086&DEV_10D3&SUBSYS_07D015AD&REV_00\nPCI\\VEN_8086&DEV_10D3";
  upload.devices[0].compatible_ids = "PCI\\CC_0200";
  upload.devices[0].matching_id = "pci\\ven_8086&dev_10d3";
  upload.devices[0].inf = "oem3.inf";
  upload.devices[0].provider = "Intel";
  upload.devices[1].name = "Ethernet Controller";
  upload.devices[1].hardware_ids = "PCI\\VEN_1022&DEV_2000";
  upload.devices[1].has_driver = false;
  SubmissionStore store(*pool);
  store.StoreSubmission("{A}", true, upload);
  const auto last = store.LastSubmission("{A}");
  ASSERT_TRUE(last);
  EXPECT_EQ(last->machine.architecture, "ARM64");
  EXPECT_EQ(last->machine.os_major, "10");
  EXPECT_EQ(last->machine.os_minor, "0");
  ASSERT_EQ(last->devices.size(), 2u);
  EXPECT_EQ(last->devices[0].hardware_ids, upload.devices[0].hardware_ids);
  EXPECT_EQ(last->devices[0].compatible_ids, "PCI\\CC_0200");
  EXPECT_EQ(last->devices[0].matching_id, "pci\\ven_8086&dev_10d3");
  EXPECT_EQ(last->devices[0].inf, "oem3.inf");
  EXPECT_EQ(last->devices[0].provider, "Intel");
  EXPECT_TRUE(last->devices[0].has_driver);
  EXPECT_FALSE(last->devices[1].has_driver);
  EXPECT_EQ(last->devices[1].hardware_ids, "PCI\\VEN_1022&DEV_2000");
}

// Storing a device field that the table has no column for must add the column, not fail.
TEST_P(SchemaOnBoth, ADeviceFieldNewerThanTheDatabaseGetsItsColumn) {
  const auto pool = database_->OpenPool();
  Upload upload;
  upload.devices.resize(1);
  upload.devices[0].name = "Nic";
  upload.devices[0].bus = "PCI";
  SubmissionStore(*pool).StoreSubmission("{A}", true, upload);
  // A database from before the bus was uploaded, say.
  pool->Acquire()->ExecuteScript("ALTER TABLE devices DROP COLUMN bus");

  SubmissionStore store(*pool);
  // This store must add the bus column again, while the older row keeps NULL in it.
  store.StoreSubmission("{A}", false, upload);
  const auto last = store.LastSubmission("{A}");
  ASSERT_TRUE(last);
  ASSERT_EQ(last->devices.size(), 1u);
  EXPECT_EQ(last->devices[0].bus, "PCI");
  EXPECT_EQ(last->devices[0].name, "Nic");
  EXPECT_EQ(pool->Acquire()->Query("SELECT COUNT(*) FROM devices WHERE bus IS NULL").Integer(0, 0), 1)
      << "the older row reads the new field as empty";
}

// A pool must test a session when lending it, and open a new one only in place of a session that
// has been lost.
TEST_P(SchemaOnBoth, APoolChecksASessionWhenItIsTakenAndReplacesOnlyABrokenOne) {
  if (GetParam() == test::TestBackend::kSqlite) GTEST_SKIP() << "an SQLite session has no connection to lose";
  // The pool this returns is dropped at once; the pool under test is built below from a factory
  // that counts sessions.
  database_->OpenPool(1);
  int opened = 0;
  // At most two sessions, with a five-second wait for a free one.
  SessionPool pool(Backend::kPostgres,
                   [&] {
                     ++opened;
                     return std::make_unique<PostgresSession>(database_->Location());
                   },
                   2, std::chrono::seconds(5));
  std::int64_t lost = 0;
  {
    // Holding two at once makes the pool open both sessions. The server process ID of the first is
    // kept.
    const auto first = pool.Acquire();
    const auto second = pool.Acquire();
    lost = first->Query("SELECT pg_backend_pid()").Integer(0, 0);
  }
  // The server ends one idle connection (an idle timeout, an administrator).
  PostgresSession admin(database_->Location());
  admin.Query("SELECT pg_terminate_backend($1)", {lost});
  // Waits at most 100 × 50 ms, or five seconds, for the ended process to leave the server's
  // activity list.
  for (int i = 0; i < 100 && admin.Query("SELECT 1 FROM pg_stat_activity WHERE pid = $1", {lost}).Size() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  {
    // Both sessions are taken again, so the lost one is handed out. The pool must notice it and
    // open a replacement.
    const auto first = pool.Acquire();
    const auto second = pool.Acquire();
    EXPECT_EQ(first->Query("SELECT 1").Integer(0, 0), 1);
    EXPECT_EQ(second->Query("SELECT 1").Integer(0, 0), 1);
  }
  // Two opened at first plus one replacement. A pool that reopened every session would count four.
  EXPECT_EQ(opened, 3) << "the broken session alone was replaced";
}

VANTREL_ON_BOTH_BACKENDS(SchemaOnBoth);

TEST(SessionPool, NoMoreSessionsThanItsSizeAndReturnedOnesAreUsedAgain) {
  const test::TempDir dir;
  int opened = 0;
  SessionPool pool(Backend::kSqlite,
                   [&] {
                     ++opened;
                     return std::make_unique<SqliteSession>(dir.Path() / "pool.db");
                   },
                   1, std::chrono::milliseconds(50));
  {
    const auto held = pool.Acquire();
    // While the only session is on loan, a second Acquire waits 50 ms and then throws.
    EXPECT_THROW(pool.Acquire(), DatabaseUnavailable) << "the only session is on loan";
  }
  { const auto again = pool.Acquire(); }
  EXPECT_EQ(opened, 1) << "a returned session is used again";
}

}  // namespace
}  // namespace vantrel::service
