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
#include "tools/run_program.h"

namespace vantrel {
namespace {

// Scripts and units written before "catalogue" was the only spelling keep working.
TEST(ServiceOptions, EverySpellingOfTheCatalogueReadsTheFolder) {
  const std::string folder = std::string(VANTREL_TEST_DATA) + "/inf";
  // Serving stops after the import, at the certificate that is not there.
  const std::vector<std::string> stop = {"--tls-listen", "127.0.0.1:0", "--tls-cert", "/nonexistent/cert.pem",
                                         "--tls-key", "/nonexistent/key.pem"};
  std::vector<std::vector<std::string>> spellings = {
      {"import-catalogue", folder},
      {"import-catalog", folder},
      {"--catalogue", folder},
      {"--catalog", folder},
  };
  for (auto& serving : spellings) {
    if (serving[0].starts_with("--")) serving.insert(serving.end(), stop.begin(), stop.end());
  }
  for (const auto& spelling : spellings) {
    const test::TempDir dir;
    std::vector<std::string> args = spelling;
    args.insert(args.end(), {"--db", (dir.Path() / "s.db").string()});
    const auto result = test::RunProgram(VANTREL_SERVICE_BIN, args);
    const std::string said = result.out + result.err;
    EXPECT_NE(said.find("catalogue " + folder + ": "), std::string::npos) << spelling[0] << ": " << said;
    EXPECT_EQ(said.find("unknown"), std::string::npos) << spelling[0] << ": " << said;
    EXPECT_EQ(result.exit_code == 0, spelling[0].starts_with("import")) << said;
  }
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the service wrote on stderr while it took an upload and served its
// results, then stopped.
std::string StderrOfAVisit(const std::vector<std::string>& options, std::string& guid) {
  const test::TempDir dir;
  test::ServiceLaunch launch;
  launch.more = options;
  launch.stderr_file = dir.Path() / "stderr";
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db", {}, launch);
  httplib::Client client("127.0.0.1", service.Port());
  const auto upload = client.Post("/VantrelCatch.asp", "DPRD0=Nic&DriverCount=0&OS=10.0.19045&guid=",
                                  "application/x-www-form-urlencoded");
  EXPECT_TRUE(upload && upload->status == 200);
  guid = upload ? upload->body : std::string();
  const auto page = client.Get("/UserCatch.asp?guid=" + guid);
  EXPECT_TRUE(page && page->status == 200);
  EXPECT_EQ(service.Stop(SIGTERM), 0);
  return ReadFile(launch.stderr_file);
}

TEST(ServiceAccessLog, ALinePerRequestAndNeverAnInstallsGuid) {
  std::string guid;
  const std::string log = StderrOfAVisit({}, guid);
  ASSERT_FALSE(guid.empty());
  EXPECT_NE(log.find(" 127.0.0.1 \"POST /VantrelCatch.asp\" 200 " + std::to_string(guid.size()) + " "),
            std::string::npos) << log;
  EXPECT_NE(log.find(" 127.0.0.1 \"GET /UserCatch.asp\" 200 "), std::string::npos) << log;
  EXPECT_EQ(log.find(guid.substr(1, 8)), std::string::npos) << "no GUID in the log:\n" << log;
}

TEST(ServiceAccessLog, OffWritesNoLine) {
  std::string guid;
  const std::string log = StderrOfAVisit({"--access-log", "off"}, guid);
  EXPECT_EQ(log.find("/VantrelCatch.asp"), std::string::npos) << log;
  EXPECT_EQ(log.find("/UserCatch.asp"), std::string::npos) << log;
}

}  // namespace
}  // namespace vantrel
