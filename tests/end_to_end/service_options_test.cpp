// The service's command line as operators and their scripts write it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "end_to_end/service_process.h"
#include "real_hives.h"
#include "service/test_signing.h"
#include "tools/run_program.h"

namespace vantrel {
namespace {

// Scripts and units written before "catalogue" was the only spelling keep working.
TEST(ServiceOptions, EverySpellingOfTheCatalogueReadsTheFolder) {
  const std::string folder = std::string(VANTREL_TEST_DATA) + "/inf";
  // Serving stops after the import, at the certificate that is not there.
  const std::vector<std::string> stop = {"--tls-listen", "127.0.0.1:0", "--tls-cert", "/nonexistent/cert.pem",
                                         "--tls-key", "/nonexistent/key.pem"};
  // The import-* forms are commands that end after importing. The -- forms start serving, so the
  // options in `stop` are added to make them exit once the import is done.
  std::vector<std::vector<std::string>> spellings = {
      {"import-catalogue", folder},
      {"import-catalog", folder},
      {"--catalogue", folder},
      {"--catalog", folder},
  };
  for (auto& serving : spellings) {
    // Only the serving forms get the certificate options; the loop works on the vector in place.
    if (serving[0].starts_with("--")) serving.insert(serving.end(), stop.begin(), stop.end());
  }
  for (const auto& spelling : spellings) {
    // Each spelling gets its own temporary directory and a new database, so one import cannot
    // affect the next.
    const test::TempDir dir;
    std::vector<std::string> args = spelling;
    args.insert(args.end(), {"--db", (dir.Path() / "s.db").string()});
    const auto result = test::RunProgram(VANTREL_SERVICE_BIN, args);
    const std::string said = result.out + result.err;
    // Every spelling must report on the folder in a "catalogue <folder>: " line. Output from both
    // streams is searched, because which stream carries it is not tested.
    EXPECT_NE(said.find("catalogue " + folder + ": "), std::string::npos) << spelling[0] << ": " << said;
    EXPECT_EQ(said.find("unknown"), std::string::npos) << spelling[0] << ": " << said;
    // The import commands must exit 0. The serving forms must exit nonzero, since their listener
    // fails at the missing certificate after the import.
    EXPECT_EQ(result.exit_code == 0, spelling[0].starts_with("import")) << said;
  }
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  // When the file cannot be read, nothing is inserted and the result is an empty string, so the
  // log checks then fail.
  text << in.rdbuf();
  return text.str();
}

// What the service wrote on stderr while it took an upload and served its
// results, then stopped.
std::string StderrOfAVisit(const std::vector<std::string>& options, std::string& guid) {
  // The directory is declared before the service, so the service is destroyed first. ReadFile runs
  // in the return statement, before either is destroyed.
  const test::TempDir dir;
  test::ServiceLaunch launch;
  launch.more = options;
  launch.stderr_file = dir.Path() / "stderr";
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db", {}, launch);
  httplib::Client client("127.0.0.1", service.Port());
  // An empty guid field makes the service hand out a new install GUID, which becomes the response
  // body.
  const auto upload = client.Post("/VantrelCatch.asp", "DPRD0=Nic&DriverCount=0&OS=10.0.19045&guid=",
                                  "application/x-www-form-urlencoded");
  EXPECT_TRUE(upload && upload->status == 200);
  // `guid` is an out parameter holding the upload's answer. It stays empty when the upload fails.
  guid = upload ? upload->body : std::string();
  const auto page = client.Get("/UserCatch.asp?guid=" + guid);
  EXPECT_TRUE(page && page->status == 200);
  // Waiting for a clean exit with code 0 ensures the service has finished writing to the stderr
  // file before it is read.
  EXPECT_EQ(service.Stop(SIGTERM), 0);
  return ReadFile(launch.stderr_file);
}

TEST(ServiceAccessLog, ALinePerRequestAndNeverAnInstallsGuid) {
  std::string guid;
  const std::string log = StderrOfAVisit({}, guid);
  ASSERT_FALSE(guid.empty());
  // The number after the status is the response size. For the upload the body is the GUID, so its
  // length is expected here.
  EXPECT_NE(log.find(" 127.0.0.1 \"POST /VantrelCatch.asp\" 200 " + std::to_string(guid.size()) + " "),
            std::string::npos) << log;
  EXPECT_NE(log.find(" 127.0.0.1 \"GET /UserCatch.asp\" 200 "), std::string::npos) << log;
  // A stretch of eight GUID characters from index 1 must appear nowhere in the log, not even in
  // the GET line whose query carried it.
  EXPECT_EQ(log.find(guid.substr(1, 8)), std::string::npos) << "no GUID in the log:\n" << log;
}

TEST(ServiceAccessLog, OffWritesNoLine) {
  std::string guid;
  const std::string log = StderrOfAVisit({"--access-log", "off"}, guid);
  EXPECT_EQ(log.find("/VantrelCatch.asp"), std::string::npos) << log;
  EXPECT_EQ(log.find("/UserCatch.asp"), std::string::npos) << log;
}

// Two copies of the real netkvm package: one signed under the test CA, whose
// root `roots` names, and one whose catalogue is not there.
void WriteSignedAndUnsignedPackages(const std::filesystem::path& catalogue, const std::filesystem::path& roots) {
  namespace fs = std::filesystem;
  // The same INF is copied into both vendor folders, so the two packages differ only in whether a
  // catalogue file sits beside them.
  const fs::path inf = fs::path(VANTREL_TEST_DATA) / "inf" / "virtio-win_kvm-guest-drivers-windows__NetKVM_netkvm@8bcdda0.inf";
  for (const char* vendor : {"signed", "unsigned"}) {
    fs::create_directories(catalogue / vendor);
    fs::copy_file(inf, catalogue / vendor / "netkvm.inf");
  }
  test::SharedPki().WriteRootPem(roots);
  test::CatalogueRequest request{&test::SharedPki().Signer()};
  request.files = {catalogue / "signed" / "netkvm.inf"};
  // Only the "signed" folder gets a .cat, built over its INF and signed by the shared test PKI
  // whose root goes to `roots`.
  std::ofstream(catalogue / "signed" / "netkvm.cat", std::ios::binary) << test::MakeCatalogue(test::SharedPki(), request);
}

TEST(ServiceMetrics, FiguresOnTheirOwnListenerAndNoLabelAPeerMakesUp) {
  const test::TempDir dir;
  WriteSignedAndUnsignedPackages(dir.Path() / "catalogue", dir.Path() / "roots.pem");
  test::ServiceLaunch launch;
  launch.more = {"--metrics-listen", "127.0.0.1:0", "--access-log", "off", "--catalogue",
                 (dir.Path() / "catalogue").string(), "--trusted-roots", (dir.Path() / "roots.pem").string()};
  const test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db", {}, launch);
  // There are two listeners: the clients' port comes first and the metrics port is back().
  ASSERT_EQ(service.Ports().size(), 2u);
  httplib::Client client("127.0.0.1", service.Port());
  const auto upload = client.Post("/VantrelCatch.asp", "DPRD0=Nic&DriverCount=0&OS=10.0.19045&guid=",
                                  "application/x-www-form-urlencoded");
  ASSERT_TRUE(upload && upload->status == 200);
  ASSERT_TRUE(client.Get("/UserCatch.asp?guid=" + upload->body));
  // Three unknown paths each get a 404 response, which is all the test needs from them.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.Get("/made-up-" + std::to_string(i)));
  const auto hidden = client.Get("/metrics");
  ASSERT_TRUE(hidden);
  // This 404 counts as well, so "other" with status 404 totals 3 + 1 = 4.
  EXPECT_EQ(hidden->status, 404) << "the clients' listener has no figures";

  httplib::Client scraper("127.0.0.1", service.Ports().back());
  const auto figures = scraper.Get("/metrics");
  ASSERT_TRUE(figures);
  EXPECT_EQ(figures->status, 200);
  const std::string text = figures->body;
  for (const std::string line : {
           "vantrel_requests_total{route=\"/VantrelCatch.asp\",status=\"200\"} 1",
           "vantrel_requests_total{route=\"/UserCatch.asp\",status=\"200\"} 1",
           "vantrel_requests_total{route=\"other\",status=\"404\"} 4",  // the made-up paths and /metrics
           "vantrel_request_duration_seconds_count{route=\"/VantrelCatch.asp\"} 1",
           "vantrel_build_info{version=\"" VANTREL_VERSION "\"} 1",
           "vantrel_database_sessions{state=\"on_loan\"} 0",
           "vantrel_catalogue_packages{signature=\"trusted\"} 1",
           "vantrel_catalogue_packages{signature=\"unsigned\"} 1",
           "vantrel_catalogue_packages{signature=\"invalid\"} 0",
       }) {
    // The trailing "\n" keeps a figure of 1 from matching a line whose value is 10 or more.
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << "\n" << text;
  }
  // Unknown paths are counted under route "other", so no text a peer sent becomes a label.
  EXPECT_EQ(text.find("made-up"), std::string::npos) << "a peer's path is no label";
  // The install GUID must not appear in any figure either.
  EXPECT_EQ(text.find(upload->body), std::string::npos);
}

}  // namespace
}  // namespace vantrel
