// The service's command line as operators and their scripts write it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace vantrel
