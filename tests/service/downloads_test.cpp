// Driver packages offered for download: small package folders made from the
// real INF files, the real routes on 127.0.0.1, and the zip checked against
// the digest the results carry.

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "catalogue/package_archive.h"
#include "service/test_database.h"
#include "service/zip_entries.h"
#include "routes/service_routes.h"
#include "web/web_server.h"

namespace vantrel::service {
namespace {

namespace fs = std::filesystem;

// The INF's file name as copied into the package folder. The zip's entries and the pnputil line on
// the page are both checked against this exact name.
constexpr const char* kNetKvm = "virtio-win_kvm-guest-drivers-windows__NetKVM_netkvm@8bcdda0.inf";
constexpr const char* kForm = "application/x-www-form-urlencoded";
// A virtio network adapter with an old driver, from Windows 10, with the ID
// lists a current client sends: the package names the adapter by its subsystem.
constexpr const char* kUpload =
    "DPRD0=Virtio+NIC&DC0=Red+Hat&DV0=1AF4&DP0=1000&DVR0=0.1&DD0=1-1-2010&DCLS0=NET&DF0=Network+adapters&DT0=PCI"
    "&DriverCount=0&OS=10.0.19045&guid="
    "&DHID0=PCI%5CVEN_1AF4%26DEV_1000%26SUBSYS_00011AF4%26REV_00%0APCI%5CVEN_1AF4%26DEV_1000%26SUBSYS_00011AF4"
    "&DCID0=PCI%5CVEN_1AF4%26DEV_1000%26REV_00%0APCI%5CVEN_1AF4%26DEV_1000";

// Per backend, builds a catalogue holding one package folder, "netkvm", and serves the real routes
// on a free loopback port. Tests reach the service over HTTP, and reach the catalogue store only
// to import again.
struct Downloads : test::BackendTest {
  test::TempDir dir;
  // These paths are derived from dir, so dir must stay declared above them: members are
  // initialised in declaration order.
  fs::path catalogue = dir.Path() / "catalogue";
  fs::path package = catalogue / "netkvm";
  std::unique_ptr<SessionPool> pool;
  // These are optional so that nothing is built until SetUp has passed the backend skip check.
  std::optional<SubmissionStore> database;
  std::optional<catalogue::Catalogue> store;
  std::optional<ServiceRoutes> routes;
  RouteTable table;
  std::optional<WebServer> server;

  void SetUp() override {
    BackendTest::SetUp();
    // A skipped backend leaves every member empty, so the tests must not run past the skip.
    if (IsSkipped()) return;
    pool = database_->OpenPool();
    database.emplace(*pool);
    store.emplace(*pool, dir.Path() / "packages");
    // The routes get a pointer to the catalogue store, so results are judged against the imported
    // packages.
    routes.emplace(*database, &*store);
    routes->Install(table);
    fs::create_directories(package / "amd64");
    fs::copy_file(fs::path(VANTREL_TEST_DATA) / "inf" / kNetKvm, package / kNetKvm);
    // The driver where the INF's SourceDisksFiles names it; beside it, what the INF does not name.
    std::ofstream(package / "netkvm.sys", std::ios::binary) << std::string(100'000, '\x5A');
    // This file sits in a subfolder the INF does not name, so it must stay out of the zip.
    std::ofstream(package / "amd64" / "other.sys", std::ios::binary) << std::string(1'000, '\x5B');
    // AChangedPackageIsNotServedUntilReadAgain appends to this file to show that a change outside
    // the package still leaves the zip served.
    std::ofstream(package / "notes.txt") << "not part of the package\n";
    std::ofstream(dir.Path() / "secret.txt") << "outside the catalogue\n";
    // Links from inside the package to files outside the catalogue. On import the folder link is
    // reported as skipped; neither link reaches the zip.
    fs::create_symlink(dir.Path() / "secret.txt", package / "linked-secret.txt");
    fs::create_directory_symlink(dir.Path(), package / "linked-folder");
    // The import builds each package's zip under dir/packages before the server starts answering.
    store->Import(catalogue);
    // Port 0 lets the system pick a free port; Client reads the real port back from Listeners().
    server.emplace(table, WebServerOptions{{{"127.0.0.1", 0, false}}});
  }
  httplib::Client Client() {
    httplib::Client client("127.0.0.1", server->Listeners().front().port);
    client.set_read_timeout(30);
    return client;
  }
  // The best offer's download of a fresh upload's results.
  nlohmann::json Download() {
    auto client = Client();
    // Because kUpload sends an empty guid, each call starts a new install, and the answer's body
    // is its GUID.
    const auto guid = client.Post("/VantrelCatch.asp", kUpload, kForm);
    EXPECT_TRUE(guid && guid->status == 200);
    const auto json = client.Get("/results.json?guid=" + guid->body);
    const auto doc = nlohmann::json::parse(json->body);
    EXPECT_EQ(doc["devices"][0]["status"], "update-available");
    // Unsigned (its catalogue is not there) without an install section for
    // NT; the device's first hardware ID is the line's hardware ID; no FeatureScore.
    EXPECT_EQ(doc["devices"][0]["best"]["rank"], "0xC0FF0000");
    EXPECT_EQ(doc["devices"][0]["best"]["match"],
              nlohmann::json({{"id", "PCI\\VEN_1AF4&DEV_1000&SUBSYS_00011AF4&REV_00"}, {"kind", "hardware"}}));
    const auto page = client.Get("/UserCatch.asp?guid=" + guid->body);
    EXPECT_NE(page->body.find("Matched by hardware ID <code>PCI\\VEN_1AF4&amp;DEV_1000&amp;SUBSYS_00011AF4&amp;REV_00</code>"),
              std::string::npos);
    // This is null when no package is offered, which APackageOverTheBoundIsNotOffered relies on.
    return doc["devices"][0]["best"]["download"];
  }
};

// Sha256OfFile takes a path, so the bytes are written to a scratch file first. That file is kept,
// and ZipEntries later reads it.
std::string Sha256(const std::string& bytes, const fs::path& scratch) {
  std::ofstream(scratch, std::ios::binary) << bytes;
  return catalogue::Sha256OfFile(scratch);
}

using test::ZipEntries;

TEST_P(Downloads, ThePackageIsTheInfFolderAsShippedAndMatchesItsDigest) {
  const auto download = Download();
  ASSERT_TRUE(download.is_object()) << download;
  const std::string url = download["url"];
  // "/drivers/" is 9 characters, the ID is 32 and ".zip" is 4, so the URL is exactly 45 characters
  // long.
  EXPECT_TRUE(url.starts_with("/drivers/") && url.ends_with(".zip") && url.size() == 9 + 32 + 4) << url;
  EXPECT_EQ(url.find("netkvm"), std::string::npos) << "an opaque ID, never a path";
  const auto zip = Client().Get(url);
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->status, 200);
  EXPECT_EQ(zip->get_header_value("Content-Type"), "application/zip");
  EXPECT_EQ(zip->body.size(), download["bytes"].get<std::size_t>());
  // This writes got.zip, which the next check opens, so these two checks must stay in this order.
  EXPECT_EQ(Sha256(zip->body, dir.Path() / "got.zip"), download["sha256"]);
  EXPECT_EQ(ZipEntries(dir.Path() / "got.zip"), (std::set<std::string>{kNetKvm, "netkvm.sys"}))
      << "the INF and the files it names, as Windows' driver store copies them: not the rest of the folder";

  // The page shows the same digest and size next to the link.
  auto client = Client();
  // A new upload gets a new GUID, yet its page must link the same URL, because the ID belongs to
  // the package and not to the upload.
  const auto guid = client.Post("/VantrelCatch.asp", kUpload, kForm);
  const auto page = client.Get("/UserCatch.asp?guid=" + guid->body);
  EXPECT_NE(page->body.find("<a href=\"" + url + "\">Download"), std::string::npos);
  EXPECT_NE(page->body.find(download["sha256"].get<std::string>()), std::string::npos);
  EXPECT_NE(page->body.find("pnputil /add-driver " + std::string(kNetKvm) + " /install"), std::string::npos);
}

TEST_P(Downloads, WhatIsNotAPackageIdIsNotFound) {
  auto client = Client();
  // These are an empty ID, plain and percent-encoded traversals, a bare folder name, and
  // well-formed 32-digit IDs in both letter cases that no package has. Every one must give 404.
  for (const char* path : {"/drivers/", "/drivers/../service.db", "/drivers/%2e%2e%2fservice.db",
                           "/drivers/netkvm.zip", "/drivers/0123456789abcdef0123456789abcdef.zip",
                           "/drivers/0123456789ABCDEF0123456789ABCDEF.zip"}) {
    const auto answer = client.Get(path);
    ASSERT_TRUE(answer) << path;
    EXPECT_EQ(answer->status, 404) << path;
  }
}

TEST_P(Downloads, AChangedPackageIsNotServedUntilReadAgain) {
  const std::string url = Download()["url"];
  std::ofstream(package / "notes.txt", std::ios::app) << "a file of the folder, not of the package";
  EXPECT_EQ(Client().Get(url)->status, 200);
  // Changing a file that is in the package gives 409 until the catalogue is imported again.
  std::ofstream(package / "netkvm.sys", std::ios::app) << "tampered";
  EXPECT_EQ(Client().Get(url)->status, 409);
  fs::remove(package / "netkvm.sys");
  EXPECT_EQ(Client().Get(url)->status, 409) << "a removed file too";
  // The file is recreated under another letter case. The re-import rebuilds the package, and the
  // zip uses this new spelling.
  std::ofstream(package / "NETKVM.SYS") << "rebuilt";
  const auto report = store->Import(catalogue);
  EXPECT_EQ(report.packages_built, 1);
  // Download makes a fresh upload, so this offer reflects the re-import.
  const auto again = Download();
  const auto zip = Client().Get(again["url"].get<std::string>());
  ASSERT_EQ(zip->status, 200);
  EXPECT_EQ(Sha256(zip->body, dir.Path() / "again.zip"), again["sha256"]);
  EXPECT_EQ(ZipEntries(dir.Path() / "again.zip"), (std::set<std::string>{kNetKvm, "NETKVM.SYS"}))
      << "the INF names its files in any letter case";
}

TEST_P(Downloads, APackageOverTheBoundIsNotOffered) {
  {
    std::ofstream huge(package / "netkvm.sys", std::ios::binary);
    // Seeking to the bound and writing one byte makes the file kMaxPackageBytes + 1 bytes long,
    // just over the limit.
    huge.seekp(static_cast<std::streamoff>(catalogue::kMaxPackageBytes));  // sparse: no disk used
    huge.put('x');
  }
  const auto report = store->Import(catalogue);
  // The folder link is reported first and the oversized package second; the link to a file is not
  // reported.
  ASSERT_EQ(report.skipped.size(), 2u);
  EXPECT_EQ(report.skipped[0], "netkvm/linked-folder: a link to a folder, not followed");
  EXPECT_NE(report.skipped[1].find("larger than 512 MiB"), std::string::npos) << report.skipped[1];
  EXPECT_TRUE(Download().is_null());
}

VANTREL_ON_BOTH_BACKENDS(Downloads);

}  // namespace
}  // namespace vantrel::service
