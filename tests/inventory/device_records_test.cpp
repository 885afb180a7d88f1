/*
 * Tests how CollectDevice turns one device key under the Enum root, plus the driver key its Driver
 * value names under the class root, into records in a DeviceInventory. The fixture builds keys in
 * an in-memory TestRegistry and points SystemFacts at the two roots. It then calls CollectDevice
 * with the class name a walk would pass. Each test reads back what was collected: the fixed-layout
 * device, driver and extra lists, the full ID lists, and the without-driver list. ValueOf finds
 * entries by label, so checks do not depend on position except where a test pins the layout
 * itself.
 */
#include "inventory/device_records.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_registry.h"

namespace vantrel {
namespace {

// The value an entry holds under `label`; a failure when no entry has it.
std::string ValueOf(const PropertyList& list, std::string_view label) {
  // Searches through the Label member by ranges projection; when several entries share a label,
  // the first one wins.
  const auto found = std::ranges::find(list, label, &PropertyEntry::Label);
  if (found == list.end()) {
    // A non-fatal failure, plus a marker no test expects, so the caller's EXPECT_EQ fails as well
    // and the test still runs on.
    ADD_FAILURE() << "no entry labelled " << label;
    return "<missing>";
  }
  return found->Value;
}

using test::TestRegistry;

constexpr std::string_view kClassRoot = "SYSTEM\\CurrentControlSet\\Control\\Class";
constexpr std::string_view kEnum = "SYSTEM\\CurrentControlSet\\Enum";

struct RecordsFixture : testing::Test {
  TestRegistry reg;
  SystemFacts facts;
  // Shared by every Collect call in one test, so records pile up and their indices keep growing
  // from call to call.
  DeviceInventory inventory;

  RecordsFixture() {
    facts.ClassRoot = std::string(kClassRoot);
    facts.EnumRoot = std::string(kEnum);
  }

  // A device key with a driver key holding `driver_values` name=value pairs.
  std::string Device(std::string_view name, std::string_view driver,
                     std::initializer_list<std::pair<const char*, const char*>> driver_values = {}) {
    const std::string path = std::string(kEnum) + "\\" + std::string(name);
    auto& key = reg.Key(path);
    // An empty driver leaves out the Driver value, which is what the no-driver tests rely on.
    if (!driver.empty()) key.SetString("Driver", driver);
    // The driver key is always created, even when there are no values to set, so every device here
    // has a driver key to read.
    auto& driver_key = reg.Key(std::string(kClassRoot) + "\\" + std::string(driver));
    for (const auto& [value, text] : driver_values) driver_key.SetString(value, text);
    return path;
  }

  void Collect(std::string_view class_name, const std::string& path) {
    // The class name is passed through as given; the record keeps it as its Class entry, as the
    // NET check below shows.
    CollectDevice(reg.Reader(), facts, class_name, path, inventory);
  }
};

// Checks the device list position by position against the fixed label order. The driver list is
// checked only at positions 0 and 9 and through two values found by label.
TEST_F(RecordsFixture, DeviceAndDriverListsHaveFixedLayouts) {
  const std::string path = Device("PCI\\DEV\\1", "{guid}\\0000", {{"DriverVersion", "1.2.3"}, {"DriverDate", "1-2-2003"}});
  auto& key = reg.Key(path);
  key.SetMultiString("HardwareID", {"PCI\\VEN_1&DEV_2", "PCI\\VEN_1"});
  key.SetString("Mfg", "Maker");
  // DeviceReference 0x8A under the Control subkey shows up in In Use as the hex text 8A.
  reg.Key(path + "\\Control").SetDword("DeviceReference", 0x8A);
  Collect("NET", path);

  // LastDevice is the index of the newest record, so it is 0 after one device.
  ASSERT_EQ(inventory.LastDevice, 0);
  const auto& device = inventory.Devices[0];
  const auto& driver = inventory.DriverInfo[0];
  ASSERT_EQ(device.size(), kDeviceEntryCount);
  ASSERT_EQ(driver.size(), kDriverEntryCount);
  const std::vector<std::string_view> labels = {"Class", "Compatible IDs", "Device Description", "Driver",
      "ExtraInfoID", "Friendly Name", "Hardware ID", "Hardware Revision", "Location Information",
      "Manufacturer", "Mfg", "Registry Key", "Service", "In Use"};
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(device[i].Label, labels[i]);
  EXPECT_EQ(ValueOf(device, "Class"), "NET");
  EXPECT_EQ(ValueOf(device, "Driver"), "{guid}\\0000");
  // NET has no class-specific extra list, so ExtraInfoID is -1 and LastExtra stays at -1.
  EXPECT_EQ(ValueOf(device, "ExtraInfoID"), "-1");
  EXPECT_EQ(ValueOf(device, "Hardware ID"), "PCI\\VEN_1&DEV_2") << "first string only";
  EXPECT_EQ(ValueOf(device, "Mfg"), "Maker");
  EXPECT_EQ(ValueOf(device, "Registry Key"), "HLM\\" + path);
  EXPECT_EQ(ValueOf(device, "In Use"), "8A");
  EXPECT_EQ(driver[0].Label, "Device Loader");
  EXPECT_EQ(ValueOf(driver, "Driver Date"), "1-2-2003");
  EXPECT_EQ(ValueOf(driver, "Driver Version"), "1.2.3");
  EXPECT_EQ(driver[9].Label, "Provider Name");
  EXPECT_EQ(inventory.LastExtra, -1);
}

// With no Driver value and no HardwareID, the key leaves nothing in any list.
TEST_F(RecordsFixture, KeyWithoutDriverIsNotADevice) {
  Collect("NET", Device("PCI\\NODRIVER\\1", ""));
  EXPECT_EQ(inventory.LastDevice, -1);
  EXPECT_TRUE(inventory.Devices.empty());
  EXPECT_TRUE(inventory.DriverInfo.empty());
  EXPECT_TRUE(inventory.WithoutDriver.empty()) << "no hardware ID: nothing Windows could match";
}

// The whole lists, in order, as Windows stores them: the empty strings a
// REG_MULTI_SZ ends with are no IDs, and a list may outgrow the value buffer.
TEST_F(RecordsFixture, EveryDeviceKeepsItsIdListsInOrder) {
  const std::string path = Device("PCI\\DEV\\1", "{guid}\\0000");
  std::vector<std::string> long_list;
  // Forty IDs of about 43 characters each, well over a thousand characters in all, more than the
  // record's own Hardware ID entry keeps.
  for (int i = 0; i < 40; ++i) long_list.push_back("PCI\\VEN_8086&DEV_10D3&SUBSYS_07D015AD&REV_" + std::to_string(i));
  reg.Key(path).SetMultiString("HardwareID", long_list);
  // The empty strings inside and at the end of the list are dropped, which leaves two IDs.
  reg.Key(path).SetMultiString("CompatibleIDs", {"PCI\\VEN_8086&DEV_10D3", "", "PCI\\CC_0200", "", ""});
  const std::string single = Device("USB\\DEV\\2", "{guid}\\0001");
  // A plain string HardwareID becomes a list of one.
  reg.Key(single).SetString("HardwareID", "USB\\VID_0E0F&PID_0003");
  Collect("NET", path);
  Collect("USB", single);
  // Ids gains one entry for each collected device, in the order they were collected.
  ASSERT_EQ(inventory.Ids.size(), 2u);
  EXPECT_EQ(inventory.Ids[0].HardwareIds, long_list);
  EXPECT_EQ(inventory.Ids[0].CompatibleIds, (std::vector<std::string>{"PCI\\VEN_8086&DEV_10D3", "PCI\\CC_0200"}));
  EXPECT_EQ(inventory.Ids[1].HardwareIds, (std::vector<std::string>{"USB\\VID_0E0F&PID_0003"})) << "REG_SZ: a list of one";
  EXPECT_TRUE(inventory.Ids[1].CompatibleIds.empty());
  EXPECT_EQ(ValueOf(inventory.Devices[0], "Hardware ID"), "") << "past the record's fixed buffer; the list is whole";
  EXPECT_EQ(ValueOf(inventory.Devices[1], "Hardware ID"), "USB\\VID_0E0F&PID_0003");
}

// A key with a HardwareID but no Driver goes only into WithoutDriver.
TEST_F(RecordsFixture, AKeyWithIdsAndNoDriverIsADeviceWithoutDriver) {
  const std::string path = Device("PCI\\VEN_1022&DEV_2000\\1", "");
  reg.Key(path).SetMultiString("HardwareID", {"PCI\\VEN_1022&DEV_2000&SUBSYS_20001022&REV_10"});
  // An indirect string of the form location,#number;text; the record keeps the text after the
  // semicolon.
  reg.Key(path).SetString("DeviceDesc", "@system32\\DRIVERS\\pci.sys,#512;Ethernet Controller");
  Collect("NET", path);
  EXPECT_EQ(inventory.LastDevice, -1) << "the walk's own records are unchanged";
  ASSERT_EQ(inventory.WithoutDriver.size(), 1u);
  EXPECT_EQ(inventory.WithoutDriver[0].Class, "NET");
  EXPECT_EQ(inventory.WithoutDriver[0].Name, "Ethernet Controller") << "the text Windows shows of an indirect string";
  EXPECT_EQ(inventory.WithoutDriver[0].Ids.HardwareIds.size(), 1u);
}

// Only classes with an extra list (CDROM and DISPLAY here) take an index from the shared ExtraInfo
// sequence. NET gets -1 and uses none, so the fourth device gets 2 and not 3.
TEST_F(RecordsFixture, ExtraListsShareOneIndexSequence) {
  Collect("CDROM", Device("A\\1", "{c}\\0000", {{"DefaultDVDRegion", "2"}}));
  Collect("NET", Device("A\\2", "{n}\\0000"));
  // DISPLAY's extra list takes Ver from the driver key.
  Collect("DISPLAY", Device("A\\3", "{d}\\0000", {{"Ver", "4.0"}}));
  Collect("CDROM", Device("A\\4", "{c}\\0001"));
  ASSERT_EQ(inventory.LastDevice, 3);
  std::vector<std::string> ids;
  for (const auto& device : inventory.Devices) ids.push_back(device[kDeviceExtraInfoId].Value);
  EXPECT_EQ(ids, (std::vector<std::string>{"0", "-1", "1", "2"}));
  ASSERT_EQ(inventory.LastExtra, 2);
  EXPECT_EQ(ValueOf(inventory.ExtraInfo[0], "Default DVD Region"), "2");
  EXPECT_EQ(ValueOf(inventory.ExtraInfo[1], "Ver"), "4.0");
  // A missing DefaultDVDRegion leaves that entry empty, but the entry is still there.
  EXPECT_EQ(ValueOf(inventory.ExtraInfo[2], "Default DVD Region"), "");
}

// Each class's extra list has a fixed length whatever the driver key holds. Here it holds no
// values at all.
TEST_F(RecordsFixture, ExtraListSizesByClass) {
  const std::vector<std::pair<std::string, std::size_t>> sizes = {
      {"CDROM", 2}, {"DISPLAY", 3}, {"MODEM", 7}, {"MONITOR", 2}, {"PORTS", 4}, {"SYSTEM", 3}};
  for (const auto& [cls, size] : sizes) {
    // The driver path ends in the class name, so each device gets its own driver key.
    Collect(cls, Device("X\\" + cls, "{x}\\" + cls));
    EXPECT_EQ(inventory.ExtraInfo.back().size(), size) << cls;
    EXPECT_EQ(inventory.DriverInfo.back().size(), kDriverEntryCount) << "driver key missing still gives every entry";
  }
}

// Attached To takes AttachedTo from the driver key when it is set. Otherwise it takes PortName
// from the device key, and otherwise it stays empty.
TEST_F(RecordsFixture, ModemPortFallsBackToTheDeviceKey) {
  const std::string with_port = Device("MODEM\\1", "{m}\\0000");
  reg.Key(with_port).SetString("PortName", "COM3");
  Collect("MODEM", with_port);
  const std::string attached = Device("MODEM\\2", "{m}\\0001", {{"AttachedTo", "COM1"}});
  reg.Key(attached).SetString("PortName", "COM9");
  Collect("MODEM", attached);
  Collect("MODEM", Device("MODEM\\3", "{m}\\0002"));
  EXPECT_EQ(ValueOf(inventory.ExtraInfo[0], "Attached To"), "COM3");
  EXPECT_EQ(ValueOf(inventory.ExtraInfo[1], "Attached To"), "COM1");
  EXPECT_EQ(ValueOf(inventory.ExtraInfo[2], "Attached To"), "");
  // The seventh and last entry of a modem's list is Reset.
  EXPECT_EQ(inventory.ExtraInfo[0][6].Label, "Reset");
}

// In Use is empty both when there is no Control subkey and when DeviceReference is 0.
TEST_F(RecordsFixture, InUseIsEmptyWithoutControlKeyOrForZero) {
  const std::string no_control = Device("A\\1", "{x}\\0");
  const std::string zero = Device("A\\2", "{x}\\1");
  reg.Key(zero + "\\Control").SetDword("DeviceReference", 0);
  Collect("NET", no_control);
  Collect("NET", zero);
  EXPECT_EQ(ValueOf(inventory.Devices[0], "In Use"), "");
  EXPECT_EQ(ValueOf(inventory.Devices[1], "In Use"), "");
}

}  // namespace
}  // namespace vantrel
