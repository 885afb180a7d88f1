/*
 * Tests how an inventory is encoded into the hardware list text. Each selected device gets one
 * group of DPRD, DC, DV, DP, DVR, DD, DCLS, DF and DT fields, numbered from 0, and the text ends
 * with DriverCount and OS. Snapshot builds an InventorySnapshot by hand, with a two-row class
 * table and fixed-layout device and driver lists. The parameterized cases pin which devices are
 * skipped, how the vendor and product codes are cut from the hardware ID, and how the bus is
 * named. The last test runs the whole path from a .reg export and compares the result with a
 * stored expected line.
 */
#include "inventory/hardware_list.h"

#include <gtest/gtest.h>

#include "test_names.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "sources/reg_file.h"
#include "registry/tree_provider.h"

namespace vantrel {
namespace {

struct Dev {
  // mfg, date and version default to M, D and V, so each expected line shows where these fields
  // land.
  std::string cls, description, friendly, hardware_id, mfg = "M", date = "D", version = "V";
};

InventorySnapshot Snapshot(const std::vector<Dev>& devices, std::string os_version = "5.1",
                           std::string os_build = "2600") {
  InventorySnapshot run;
  run.Facts.OsVersion = std::move(os_version);
  run.Facts.OsBuild = std::move(os_build);
  // Rows give the DF text for a class. The cases show NET matching the Net row, so case is
  // ignored, and a class with no row gives an empty DF.
  run.Classes.Rows = {{"Net", "Network adapters"}, {"USB", "Universal Serial Bus controllers"}};
  run.Classes.LastDeviceClass = 1;
  for (const auto& d : devices) {
    PropertyList device(kDeviceEntryCount);
    device[kDeviceClass].Value = d.cls;
    device[kDeviceDescription].Value = d.description;
    device[kDeviceFriendlyName].Value = d.friendly;
    device[kDeviceHardwareId].Value = d.hardware_id;
    device[kDeviceMfg].Value = d.mfg;
    PropertyList driver(kDriverEntryCount);
    driver[kDriverDate].Value = d.date;
    driver[kDriverVersion].Value = d.version;
    run.Inventory.Devices.push_back(device);
    run.Inventory.DriverInfo.push_back(driver);
  }
  // LastDevice is the count minus one, which is -1 when there are no devices.
  run.Inventory.LastDevice = static_cast<std::int32_t>(devices.size()) - 1;
  run.LastDevice = run.Inventory.LastDevice;
  return run;
}

struct EncodeCase {
  const char* label;
  std::vector<Dev> devices;
  std::string expected;
};

class EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, Encodes) { EXPECT_EQ(EncodeHardwareList(Snapshot(GetParam().devices)), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeTest,
    testing::Values(
        EncodeCase{"nothing selected", {{"KEYBOARD", "Kbd", "", "ACPI\\PNP0303"}}, "&DriverCount=-1&OS=5.1.2600"},
        EncodeCase{"one device",
                   {{"NET", "Nic", "", "PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02"}},
                   "DPRD0=Nic&DC0=M&DV0=8086&DP0=100E&DVR0=V&DD0=D&DCLS0=NET&DF0=Network adapters&DT0=PCI&DriverCount=0&OS=5.1.2600"},
        EncodeCase{"system class in any case is skipped",
                   {{"system", "Bridge", "", "PCI\\VEN_1&DEV_2"}}, "&DriverCount=-1&OS=5.1.2600"},
        EncodeCase{"root hub codes",
                   {{"USB", "Hub", "", "USB\\ROOT_HUB"}, {"USB", "Hub2", "", "USB\\ROOT_HUB20"}},
                   "DPRD0=Hub&DC0=M&DV0=_HUB&DP0=_HUB&DVR0=V&DD0=D&DCLS0=USB&DF0=Universal Serial Bus controllers&DT0=USB"
                   "&DPRD1=Hub2&DC1=M&DV1=_HUB&DP1=UB20&DVR1=V&DD1=D&DCLS1=USB&DF1=Universal Serial Bus controllers&DT1=USB"
                   "&DriverCount=1&OS=5.1.2600"},
        EncodeCase{"short hardware ids",
                   {{"X", "a", "", "pci\\"}, {"X", "b", "", "HID\\12345678901"}},
                   "DPRD0=a&DC0=M&DV0=pci\\&DP0=pci\\&DVR0=V&DD0=D&DCLS0=X&DF0=&DT0=PCI"
                   "&DPRD1=b&DC1=M&DV1=5678&DP1=8901&DVR1=V&DD1=D&DCLS1=X&DF1=&DT1=HID&DriverCount=1&OS=5.1.2600"},
        EncodeCase{"last bus wins and search is anywhere",
                   {{"X", "n", "", "HID\\VID_1&USB\\X&PCI\\Y"}},
                   "DPRD0=n&DC0=M&DV0=1&US&DP0=CI\\Y&DVR0=V&DD0=D&DCLS0=X&DF0=&DT0=USB&DriverCount=0&OS=5.1.2600"},
        EncodeCase{"friendly name of one blank wins, values unescaped",
                   {{"NET", "Desc", " ", "PCI\\VEN_1234&DEV_5678", "A&B=C+%"}},
                   "DPRD0= &DC0=A&B=C+%&DV0=1234&DP0=5678&DVR0=V&DD0=D&DCLS0=NET&DF0=Network adapters&DT0=PCI&DriverCount=0&OS=5.1.2600"},
        EncodeCase{"entry numbers stay contiguous",
                   {{"K", "skip", "", "ACPI\\X"}, {"NET", "one", "", "PCI\\VEN_1111&DEV_2222"},
                    {"K", "skip", "", "ROOT\\LEGACY_BEEP\\0000"}, {"NET", "two", "", "PCI\\VEN_3333&DEV_4444"}},
                   "DPRD0=one&DC0=M&DV0=1111&DP0=2222&DVR0=V&DD0=D&DCLS0=NET&DF0=Network adapters&DT0=PCI"
                   "&DPRD1=two&DC1=M&DV1=3333&DP1=4444&DVR1=V&DD1=D&DCLS1=NET&DF1=Network adapters&DT1=PCI&DriverCount=1&OS=5.1.2600"}),
    test::LabelName{});

// On 9x OsBuild is empty, but OS still gets the dot that joins version and build.
TEST(HardwareList, NineXEndsWithADot) {
  EXPECT_EQ(EncodeHardwareList(Snapshot({}, "4.10.2222", "")), "&DriverCount=-1&OS=4.10.2222.");
}

TEST(HardwareList, CodesCountCharactersNotBytes) {
  // The characters here take more than one byte each, yet each counts as one, so both
  // four-character codes still stop just before the next &.
  const auto run = Snapshot({{"NET", "n", "", "PCI\\VEN_\xC3\xA9\xC3\xA9" "12&DEV_\xE2\x82\xAC" "234"}});
  EXPECT_NE(EncodeHardwareList(run).find("&DV0=\xC3\xA9\xC3\xA9" "12&DP0=\xE2\x82\xAC" "234&"), std::string::npos);
}

TEST(HardwareList, MoreThan32767DevicesKeepCounting) {
  // 40000 devices push the numbering past 32767, the largest 16-bit signed value.
  std::vector<Dev> devices(40000, Dev{"NET", "n", "", "PCI\\VEN_1111&DEV_2222"});
  const std::string list = EncodeHardwareList(Snapshot(devices));
  EXPECT_NE(list.find("&DPRD39999=n&"), std::string::npos);
  EXPECT_TRUE(list.ends_with("&DriverCount=39999&OS=5.1.2600"));
}

TEST(HardwareList, WorkedExampleFromARegistryExport) {
  const CodePage cp;
  const RegistryTree tree = LoadRegFile(std::string(VANTREL_FIXTURES) + "/encoding_example.reg", cp);
  TreeProvider provider(tree, cp);
  // A fixed computer name keeps the output the same on any host.
  FixedComputerName name("WORKSTATION1", cp);
  const InventorySource source{provider, name, cp};
  std::ifstream expected_file(std::string(VANTREL_FIXTURES) + "/encoding_example.expected");
  std::string expected;
  // Only the first line of the expected file is compared.
  std::getline(expected_file, expected);
  EXPECT_EQ(BuildHardwareList(source), expected);
  EXPECT_EQ(BuildHardwareList(source), expected) << "a second run gives the same text";
  // TakeInventory gives equal results across two runs, as BuildHardwareList does above.
  EXPECT_EQ(TakeInventory(source), TakeInventory(source));
  // Every key opened while building the list has been closed again.
  EXPECT_EQ(provider.OpenKeyCount(), 0u);
}

}  // namespace
}  // namespace vantrel
