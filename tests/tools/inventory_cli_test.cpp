#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "shared_hives.h"
#include "tools/run_program.h"

namespace vantrel {
namespace {

using test::RunProgram;

const std::string kFixtures = VANTREL_FIXTURES;

test::ProgramResult Inventory(const std::vector<std::string>& args) {
  return RunProgram(VANTREL_INVENTORY_BIN, args);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(InventoryCli, PrintsTheHardwareListOfARegistryExport) {
  for (const char* name : {"encoding_example", "all_classes"}) {
    const auto result = Inventory({"--reg", kFixtures + "/" + name + ".reg"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, FileText(kFixtures + "/" + name + ".expected")) << name;
    EXPECT_EQ(result.err, "");
  }
}

TEST(InventoryCli, JsonHoldsTheWholeInventory) {
  const auto result = Inventory({"--reg", kFixtures + "/all_classes.reg", "--format", "json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  const auto doc = nlohmann::json::parse(result.out);
  EXPECT_EQ(doc["system"]["OsVersion"], "6.1");
  EXPECT_EQ(doc["system"]["CpuMhz"], "2400");
  EXPECT_EQ(doc["classes"].size(), 7u);
  ASSERT_EQ(doc["devices"].size(), 7u);
  std::map<std::string, std::size_t> extra_sizes;
  for (const auto& device : doc["devices"]) {
    ASSERT_EQ(device["device"].size(), 14u);
    ASSERT_EQ(device["driver"].size(), 10u);
    const std::string cls = device["device"][0]["value"];
    EXPECT_EQ(device["device"][0]["label"], "Class");
    if (!device["extra"].is_null()) extra_sizes[cls] = device["extra"].size();
  }
  EXPECT_EQ(extra_sizes, (std::map<std::string, std::size_t>{
                             {"CDROM", 2}, {"DISPLAY", 3}, {"MODEM", 7}, {"MONITOR", 2}, {"PORTS", 4}, {"SYSTEM", 3}}));
  std::string hwlist = FileText(kFixtures + "/all_classes.expected");
  hwlist.pop_back();
  EXPECT_EQ(doc["hardwareList"], hwlist);
  for (const auto& device : doc["devices"]) {
    if (device["device"][0]["value"] == "MODEM") {
      EXPECT_EQ(device["extra"][0]["value"], "COM4");
    }
  }
}

struct FailureCase {
  std::vector<std::string> args;
  int exit_code;
  std::string message_part;
};

class InventoryCliFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(InventoryCliFailure, ExitsWithOneClearLine) {
  const auto& c = GetParam();
  const auto result = Inventory(c.args);
  EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find(c.message_part), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InventoryCliFailure,
    testing::Values(FailureCase{{"--bogus"}, 2, "unknown option '--bogus'"},
                    FailureCase{{"--reg"}, 2, "--reg needs an argument"},
                    FailureCase{{"--format", "xml", "--reg", "x"}, 2, "unknown format 'xml'"},
                    FailureCase{{"--code-page", "NOPE", "--reg", kFixtures + "/walk_example.reg"}, 2, "unknown code page: NOPE"},
                    FailureCase{{"--reg", "/no/such/file.reg"}, 1, "/no/such/file.reg: No such file or directory"},
                    FailureCase{{"--reg", kFixtures + "/walk_example.expected-missing"}, 1, "walk_example.expected-missing"},
                    FailureCase{{"--reg", kFixtures + "/encoding_example.expected"}, 1, "not a registry export"}));

TEST(InventoryCli, RealAndDamagedHives) {
  const auto& hives = test::SharedHives::Get();
  const auto real = Inventory({"--system-hive", hives.system.string()});
  EXPECT_EQ(real.exit_code, 0) << real.err;
  EXPECT_TRUE(real.out.starts_with("DPRD0=@msmouse.inf,%hid.mousedevice%;HID-compliant mouse&")) << real.out;
  EXPECT_TRUE(real.out.ends_with("&DriverCount=15&OS=.\n"));

  const auto damaged = Inventory({"--system-hive", hives.corrupted.string()});
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_EQ(damaged.out, "");
  EXPECT_EQ(damaged.err, "vantrel-inventory: " + hives.corrupted.string() + ": not a registry hive\n");
}

TEST(InventoryCli, HelpAndVersion) {
  const auto help = Inventory({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  for (const char* option : {"--reg", "--format", "--code-page", "--version"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const auto version = Inventory({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(version.out.starts_with("vantrel-inventory 5.3.0")) << version.out;
}

}  // namespace
}  // namespace vantrel
