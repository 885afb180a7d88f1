// The fleet's reports on each backend: installs counted by their last
// upload, and counted again when the catalogue changes.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "reports/install_tally.h"
#include "service/test_fleet.h"

namespace vantrel::service {
namespace {

namespace fs = std::filesystem;

using FleetReportsOnBoth = FleetFixture;

// (bus, vendor, product, first hardware ID, installs, devices) of every gap.
using GapCounts = std::vector<std::tuple<std::string, std::string, std::string, std::string, std::int64_t, std::int64_t>>;
// Flattens gap rows into tuples, so that a whole page is compared in one check and in page order.
// Fields left out of the tuple are checked on their own.
GapCounts CountsOf(const ReportPage<GapRow>& gaps) {
  GapCounts counts;
  for (const GapRow& row : gaps.rows) {
    counts.emplace_back(row.bus, row.vendor, row.product, row.hardware_id, row.installs, row.devices);
  }
  return counts;
}

// (INF, installs it updates, installs whose driver outranks it) of every update.
using UpdateCounts = std::vector<std::tuple<std::string, std::int64_t, std::int64_t>>;
// Keeps each update's INF, the installs it updates, and the installs whose driver outranks it.
UpdateCounts CountsOf(const ReportPage<UpdateRow>& updates) {
  UpdateCounts counts;
  for (const UpdateRow& row : updates.rows) counts.emplace_back(row.inf, row.installs, row.outranked);
  return counts;
}

using GroupCounts = std::vector<std::tuple<std::string, std::string, std::int64_t>>;
// Keeps the version, the architecture and the install count of each Windows or client group.
GroupCounts CountsOf(const ReportPage<InstallGroup>& groups) {
  GroupCounts counts;
  for (const InstallGroup& group : groups.rows) counts.emplace_back(group.version, group.architecture, group.installs);
  return counts;
}

TEST_P(FleetReportsOnBoth, CountEachInstallOnceByItsLastUpload) {
  UploadFleet();
  const auto gaps = reports_->Gaps(kAll);
  // The gadget row counts 2 installs but 3 devices, so at least one install reports more than one
  // such device.
  EXPECT_EQ(CountsOf(gaps), (GapCounts{{"USB", "0ABC", "1DEF", kGadgetId, 2, 3}, {"PCI", "8086", "100E", kNicId, 1, 1}}));
  EXPECT_EQ(gaps.total, 2);
  EXPECT_EQ(gaps.rows.front().name, "Gadget, \"deluxe\"\nedition");
  EXPECT_EQ(gaps.rows.front().class_name, "USB");

  const auto updates = reports_->Updates(kAll);
  // The WinUSB package updates no install, but it is still listed, because one install's driver
  // outranks it.
  EXPECT_EQ(CountsOf(updates), (UpdateCounts{{kNetKvmInf, 2, 0}, {kWinUsbInf, 0, 1}}));
  EXPECT_EQ(updates.rows.front().version, "1.0.0.0");
  EXPECT_EQ(updates.rows.front().provider, "Red Hat, Inc.");
  EXPECT_EQ(updates.rows.front().signature.status, "trusted");
  EXPECT_EQ(updates.rows.front().signature.signer, "Vantrel Test Hardware Publisher");
  EXPECT_EQ(updates.rows.back().signature.status, "unsigned");

  const InstallsReport installs = reports_->Installs(kAll);
  EXPECT_EQ(installs.installs, 3);
  EXPECT_EQ(CountsOf(installs.windows), (GroupCounts{{"10.0.19045", "AMD64", 2}, {"10.0.22631", "ARM64", 1}}));
  EXPECT_EQ(CountsOf(installs.clients), (GroupCounts{{"5.3.0.0", "", 2}, {"5.2.0.0", "", 1}}));

  // A's next upload replaces what its last one counted: its netkvm is now up
  // to date, the gadget and the phone are gone, its client is newer.
  Upload("{A}", "10.0.19045", "AMD64", "5.4.0.0", {NetKvm("1.0.0.0", "3-15-2013")});
  // After A's new upload the gadget keeps 1 install and 2 devices, so only A's earlier devices
  // were taken away.
  EXPECT_EQ(CountsOf(reports_->Gaps(kAll)),
            (GapCounts{{"PCI", "8086", "100E", kNicId, 1, 1}, {"USB", "0ABC", "1DEF", kGadgetId, 1, 2}}));
  EXPECT_EQ(CountsOf(reports_->Updates(kAll)), (UpdateCounts{{kNetKvmInf, 1, 0}}));
  // Each of the three installs now runs a different client version.
  EXPECT_EQ(CountsOf(reports_->Installs(kAll).clients),
            (GroupCounts{{"5.2.0.0", "", 1}, {"5.3.0.0", "", 1}, {"5.4.0.0", "", 1}}));
  // The same upload again changes nothing.
  Upload("{A}", "10.0.19045", "AMD64", "5.4.0.0", {NetKvm("1.0.0.0", "3-15-2013")});
  // An identical upload replaces the last one instead of adding to it: still 3 installs, and
  // unchanged update counts.
  EXPECT_EQ(reports_->Installs(kAll).installs, 3);
  EXPECT_EQ(CountsOf(reports_->Updates(kAll)), (UpdateCounts{{kNetKvmInf, 1, 0}}));
}

TEST_P(FleetReportsOnBoth, PackagesShowTheirSignatureAndTheDevicesTheyServe) {
  UploadFleet();
  const auto packages = reports_->Packages(kAll);
  ASSERT_EQ(packages.rows.size(), 2u);
  EXPECT_EQ(packages.rows[0].inf, kNetKvmInf);
  EXPECT_EQ(packages.rows[0].devices, 2);
  EXPECT_EQ(packages.rows[0].signature.status, "trusted");
  EXPECT_EQ(packages.rows[1].inf, kWinUsbInf);
  EXPECT_EQ(packages.rows[1].devices, 1);
  EXPECT_EQ(packages.rows[1].signature.status, "unsigned");
  EXPECT_NE(packages.rows[1].signature.problem, "") << "the reason is shown";

  // The filter keeps only the unsigned package, and total counts the filtered rows.
  const auto unsigned_only = reports_->Packages(kAll, "unsigned");
  ASSERT_EQ(unsigned_only.rows.size(), 1u);
  EXPECT_EQ(unsigned_only.total, 1);
  EXPECT_EQ(unsigned_only.rows[0].inf, kWinUsbInf);
  // No package here has a signature status of "invalid", so the page is empty.
  EXPECT_TRUE(reports_->Packages(kAll, "invalid").rows.empty());
}

TEST_P(FleetReportsOnBoth, PagesSplitTheRowsInTheirOrder) {
  UploadFleet();
  // Each page holds one row, in the same order as the full report. Page 3 is past the end, so it
  // is empty, yet its total is still 2.
  const auto first = reports_->Gaps({1, 1});
  const auto second = reports_->Gaps({2, 1});
  const auto beyond = reports_->Gaps({3, 1});
  ASSERT_EQ(first.rows.size(), 1u);
  ASSERT_EQ(second.rows.size(), 1u);
  EXPECT_EQ(first.rows[0].bus, "USB");
  EXPECT_EQ(second.rows[0].bus, "PCI");
  EXPECT_TRUE(beyond.rows.empty());
  EXPECT_EQ(beyond.total, 2);
}

TEST_P(FleetReportsOnBoth, AChangedCatalogueHasEveryInstallCountedAgain) {
  UploadFleet();
  // Uploads were counted one by one, but no recount has covered the whole catalogue yet.
  EXPECT_FALSE(tallies_->UpToDate()) << "never counted against this catalogue as a whole";
  ASSERT_TRUE(tallies_->RecountAll(std::stop_token()));
  EXPECT_TRUE(tallies_->UpToDate());
  EXPECT_EQ(CountsOf(reports_->Updates(kAll)), (UpdateCounts{{kNetKvmInf, 2, 0}, {kWinUsbInf, 0, 1}}))
      << "counting again what was counted changes nothing";

  // Removing the package and importing again makes the counts stale. Updates drops the package at
  // once, while the gaps wait for the recount.
  fs::remove_all(catalogue_ / "netkvm");
  catalogue_store_->Import(catalogue_);
  EXPECT_FALSE(tallies_->UpToDate());
  EXPECT_EQ(CountsOf(reports_->Updates(kAll)), (UpdateCounts{{kWinUsbInf, 0, 1}}))
      << "a package gone from the catalogue is not shown while the counts catch up";
  long last_done = 0, last_of = 0;
  // The progress callback reports done of total; its last call is 3 of 3, one per install.
  ASSERT_TRUE(tallies_->RecountAll(std::stop_token(), [&](long done, long of) { last_done = done, last_of = of; }));
  EXPECT_EQ(last_done, 3);
  EXPECT_EQ(last_of, 3);
  EXPECT_TRUE(tallies_->UpToDate());
  // With the package gone, its devices become gaps: 2 installs and 2 devices.
  EXPECT_EQ(CountsOf(reports_->Gaps(kAll)),
            (GapCounts{{"PCI", "1AF4", "1000", kNetKvmId, 2, 2},
                       {"USB", "0ABC", "1DEF", kGadgetId, 2, 3},
                       {"PCI", "8086", "100E", kNicId, 1, 1}}));
  EXPECT_EQ(CountsOf(reports_->Updates(kAll)), (UpdateCounts{{kWinUsbInf, 0, 1}}));

  // A recount asked to stop does not mark the counts up to date.
  fs::create_directories(catalogue_ / "netkvm");
  fs::copy_file(fs::path(VANTREL_TEST_DATA) / "inf" / kNetKvm, catalogue_ / kNetKvmInf);
  catalogue_store_->Import(catalogue_);
  std::stop_source stop;
  // The stop is requested before the call, so RecountAll returns false and the counts stay stale.
  stop.request_stop();
  EXPECT_FALSE(tallies_->RecountAll(stop.get_token()));
  EXPECT_FALSE(tallies_->UpToDate());
}

// Another process's recount is waited for, but never past a stop.
TEST_P(FleetReportsOnBoth, ARecountWaitsForAnotherUntilAskedToStop) {
  UploadFleet();
  {
    // Another lease takes the recount's named lock, standing for another process. RecountAll waits
    // on that lock until the stopper thread requests a stop 1.5 s later.
    const SessionPool::Lease other = pool_->Acquire();
    other->Lock(NamedLock::kReportRecount);
    std::stop_source stop;
    // The jthread is joined at the end of the block, so the block waits out the sleep.
    std::jthread stopper([&stop] {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      stop.request_stop();
    });
    EXPECT_FALSE(tallies_->RecountAll(stop.get_token()));
    EXPECT_FALSE(tallies_->UpToDate());
    // The lock is released before the lease goes back at the end of the block; only then can the
    // next recount finish.
    other->Unlock(NamedLock::kReportRecount);
  }
  EXPECT_TRUE(tallies_->RecountAll(std::stop_token()));
  EXPECT_TRUE(tallies_->UpToDate());
}

VANTREL_ON_BOTH_BACKENDS(FleetReportsOnBoth);

TEST(InstallTally, ReadsBackWhatItWrote) {
  // Two copies of the same device, the second given a name that is not UTF-8 and another hardware
  // ID, so the tally holds two gaps.
  Submission submission{1, "10.0.19045", {"AMD64", "10", "0"}, "5.3.0.0", {Gadget(), Gadget()}};
  submission.devices[1].name = "\xFF\xFE not UTF-8";
  submission.devices[1].hardware_ids = "USB\\VID_0ABC&PID_1DEF&REV_0200";
  // One default judgement for each device.
  const InstallTally tally = TallyOf(submission, std::vector<catalogue::Judgement>(2));
  ASSERT_EQ(tally.gaps.size(), 2u);
  // A tally written as text reads back as equal. JSON that lacks a tally's fields, or text that is
  // not JSON, gives nullopt.
  EXPECT_EQ(TallyFromText(TallyText(tally)), tally);
  EXPECT_EQ(TallyFromText("{\"windows\": 1}"), std::nullopt);
  EXPECT_EQ(TallyFromText("not json"), std::nullopt);
}

}  // namespace
}  // namespace vantrel::service
