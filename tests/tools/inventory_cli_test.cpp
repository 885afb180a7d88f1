/*
 * Runs the built vantrel-inventory binary as a child process and checks its exit code, standard
 * output and standard error. Inputs are registry exports, real and damaged hive files, a fixture
 * directory laid out as a machine root, and the machine running the test. Output is compared with
 * expected files, parsed as JSON, or split into numbered fields. Failures must leave stdout empty,
 * with exit 2 for a bad command line and 1 for input that cannot be read. The upload dry run gets
 * a temporary config directory through the child's environment.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <sstream>

#include "real_hives.h"
#include "tools/run_program.h"

namespace vantrel {
namespace {

using test::RunProgram;

const std::string kFixtures = VANTREL_FIXTURES;

// Each call starts a fresh process, so no state carries over between tests except the fixture
// files.
test::ProgramResult Inventory(const std::vector<std::string>& args) {
  return RunProgram(VANTREL_INVENTORY_BIN, args);
}

// A file that cannot be opened gives an empty string, which then fails the comparison instead of
// throwing.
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
    // Compared byte for byte, including the trailing newline.
    EXPECT_EQ(result.out, FileText(kFixtures + "/" + name + ".expected")) << name;
    EXPECT_EQ(result.err, "");
  }
}

TEST(InventoryCli, JsonHoldsTheWholeInventory) {
  const auto result = Inventory({"--reg", kFixtures + "/all_classes.reg", "--format", "json"});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // parse throws if the output is not JSON, and that fails the test.
  const auto doc = nlohmann::json::parse(result.out);
  EXPECT_EQ(doc["system"]["OsVersion"], "6.1");
  EXPECT_EQ(doc["system"]["CpuMhz"], "2400");
  EXPECT_EQ(doc["classes"].size(), 7u);
  ASSERT_EQ(doc["devices"].size(), 7u);
  std::map<std::string, std::size_t> extra_sizes;
  for (const auto& device : doc["devices"]) {
    // Every device has 14 device fields and 10 driver fields, with the class first. Only some
    // classes have an extra list, and its length depends on the class.
    ASSERT_EQ(device["device"].size(), 14u);
    ASSERT_EQ(device["driver"].size(), 10u);
    const std::string cls = device["device"][0]["value"];
    EXPECT_EQ(device["device"][0]["label"], "Class");
    if (!device["extra"].is_null()) extra_sizes[cls] = device["extra"].size();
  }
  EXPECT_EQ(extra_sizes, (std::map<std::string, std::size_t>{
                             {"CDROM", 2}, {"DISPLAY", 3}, {"MODEM", 7}, {"MONITOR", 2}, {"PORTS", 4}, {"SYSTEM", 3}}));
  // The expected file ends with a newline that the JSON hardwareList string lacks, so that last
  // character is dropped before comparing.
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

// Exit 2 means a bad command line, including an unknown code page. Exit 1 means a file that is
// missing or is not an export. The last case passes an expected-output text file, which has no
// export header.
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
  const auto& hives = test::RealHives::Get();
  const auto real = Inventory({"--system-hive", hives.system.string()});
  EXPECT_EQ(real.exit_code, 0) << real.err;
  // The real hive's output is long, so only its first field and its closing DriverCount and OS
  // fields are pinned.
  EXPECT_TRUE(real.out.starts_with("DPRD0=@msmouse.inf,%hid.mousedevice%;HID-compliant mouse&")) << real.out;
  EXPECT_TRUE(real.out.ends_with("&DriverCount=15&OS=.\n"));

  const auto damaged = Inventory({"--system-hive", hives.corrupted.string()});
  EXPECT_EQ(damaged.exit_code, 1);
  EXPECT_EQ(damaged.out, "");
  // A damaged hive gives exactly one stderr line, prefixed with the program name and the path.
  EXPECT_EQ(damaged.err, "vantrel-inventory: " + hives.corrupted.string() + ": not a registry hive\n");
}

TEST(InventoryCli, LiveMachineFromAFixtureTree) {
  const auto result = Inventory({"--machine-root", kFixtures + "/machine"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(result.out, FileText(kFixtures + "/machine.expected"));

  const auto json = Inventory({"--machine-root", kFixtures + "/machine", "--format", "json"});
  const auto doc = nlohmann::json::parse(json.out);
  EXPECT_EQ(doc["system"]["ComputerName"], "fixture-host");
  EXPECT_EQ(doc["system"]["CpuMhz"], "2712");
  EXPECT_EQ(doc["system"]["OsProductName"], "Debian GNU/Linux 12 (bookworm)");
  std::map<std::string, nlohmann::json> by_class;
  std::vector<std::string> hardware_ids;
  for (const auto& device : doc["devices"]) {
    // Indexing by class keeps the last device of each class. Field 6 is collected as the hardware
    // ID.
    by_class[device["device"][0]["value"]] = device;
    hardware_ids.push_back(device["device"][6]["value"]);
  }
  EXPECT_EQ(by_class["MONITOR"]["extra"][0]["value"], "1") << "DPMS";
  EXPECT_EQ(by_class["MONITOR"]["extra"][1]["value"], "1920,1080");
  EXPECT_EQ(by_class["MONITOR"]["device"][6]["value"], "MONITOR\\DEL4065");
  EXPECT_EQ(by_class["PORTS"]["device"][5]["value"], "Communications Port (COM1)");
  EXPECT_EQ(by_class["CDROM"]["device"][5]["value"], "HL-DT-ST DVDRAM GH24NSD1");
  EXPECT_EQ(by_class["MEDIA"]["driver"][3]["value"], "2.1") << "the module's own version";
  EXPECT_EQ(by_class["DISPLAY"]["driver"][3]["value"], "6.1.0-28-amd64") << "built-in: the kernel release";
  EXPECT_EQ(by_class["DISPLAY"]["driver"][1]["value"], "11-22-2024");
  EXPECT_EQ(std::ranges::count(hardware_ids, "ACPI\\PNP0501"), 1) << "the placeholder UART is left out";
  EXPECT_EQ(std::ranges::count_if(hardware_ids, [](const std::string& id) { return id.find("DEV_15B7") != std::string::npos; }), 0)
      << "a device without a driver is not recorded";
}

TEST(InventoryCli, EmptyMachineRootGivesAnEmptyList) {
  test::TempDir empty;
  const auto result = Inventory({"--machine-root", empty.Path().string()});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // With nothing to scan, the output is only the trailer, with DriverCount -1.
  EXPECT_EQ(result.out, "&DriverCount=-1&OS=.\n");
  // A root that does not exist is an error, unlike an empty one.
  EXPECT_EQ(Inventory({"--machine-root", "/no/such/root"}).exit_code, 1);
}

// The machine this runs on: whatever it has, the PCI entries carry its real codes.
TEST(InventoryCli, ThisMachine) {
  const auto result = Inventory({});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // The error_code form stops a machine without /sys/bus/pci from throwing; the loop then sees no
  // entries.
  std::error_code no_pci;
  std::set<std::string> vendors;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/bus/pci/devices", no_pci)) {
    std::ifstream in(entry.path() / "vendor");
    std::string vendor;
    in >> vendor;
    for (auto& c : vendor) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // sysfs holds the vendor as a 0x-prefixed hex number, so "0xabcd" becomes "ABCD" after
    // upper-casing and dropping the first two characters.
    vendors.insert(vendor.substr(2));
  }
  // Fields "KEYn=value" by entry number; "DV" and "DT" of the same entry belong together.
  std::map<std::string, std::map<std::string, std::string>> entries;
  // Fields from DriverCount onward are trailer fields without entry numbers, so they are cut off
  // before splitting.
  std::stringstream fields(result.out.substr(0, result.out.find("&DriverCount=")));
  for (std::string field; std::getline(fields, field, '&');) {
    const auto eq = field.find('=');
    const auto digits = field.find_first_of("0123456789");
    // Skips fields with no '=' and fields whose first digit lies in the value. For "DT3=PCI", the
    // entry is "3", the key is "DT" and the value is "PCI".
    if (eq == std::string::npos || digits > eq) continue;
    entries[field.substr(digits, eq - digits)][field.substr(0, digits)] = field.substr(eq + 1);
  }
  for (auto& [number, entry] : entries) {
    if (entry["DT"] == "PCI") {
      EXPECT_TRUE(vendors.contains(entry["DV"])) << entry["DV"];
    }
  }
}

TEST(InventoryCli, DryRunPrintsTheBodyWithThePasswordMaskedAndSendsNothing) {
  test::TempDir config;
  std::filesystem::create_directories(config.Path() / "Vantrel");
  // XDG_CONFIG_HOME points the child at this directory, where the dry run reads the GUID, user
  // name and password that appear in its output.
  std::ofstream(config.Path() / "Vantrel" / "Vantrel.conf") << "[Startup]\nGUID={G}\nUN=me too\nPWD=secret\n";
  const auto result = RunProgram(VANTREL_INVENTORY_BIN,
                                 {"--reg", kFixtures + "/encoding_example.reg", "--upload", "--dry-run"},
                                 {"XDG_CONFIG_HOME=" + config.Path().string(), "VANTREL_SITE_URL=http://127.0.0.1:9"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  std::string expected = FileText(kFixtures + "/encoding_example.expected");
  expected.pop_back();
  // The body is form-encoded, so spaces become '+' (as in username=me+too) and '&' inside a value
  // becomes %26.
  for (auto& c : expected) c = c == ' ' ? '+' : c;
  // Then what Windows knows of each device: the fixture keeps each one's first hardware ID.
  EXPECT_EQ(result.out, expected + "&z-index=&guid={G}&AppVersion=5.3.0.0&login=true&username=me+too&password=********"
                                   "&DHID0=PCI\\VEN_1234%26DEV_5678%26SUBSYS_00011234%26REV_10&DCID0=&DMID0=&DINF0=&DPN0="
                                   "&DHID1=USB\\VID_0ABC%26PID_1DEF%26REV_0100&DCID1=&DMID1=&DINF1=&DPN1="
                                   "&NoDriverCount=-1&Arch=&OSMajor=&OSMinor=\n")
      << "a fixed mask: the length of a password is not shown";
  // --dry-run without --upload is a usage error.
  EXPECT_EQ(Inventory({"--dry-run"}).exit_code, 2) << "--dry-run goes with --upload";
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
