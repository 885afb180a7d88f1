// The client's request body read by the service's parser: every field the
// client's inventory encodes comes back as it went.

#include <gtest/gtest.h>

#include "client/request_body.h"
#include "inventory/device_details.h"
#include "inventory/hardware_list.h"
#include "model/upload_parser.h"
#include "protocol/form_decoding.h"

namespace vantrel {
namespace {

// A device with a driver as the inventory records it.
void AddDevice(InventorySnapshot& run, std::string cls, std::string name, DeviceIds ids,
               std::vector<std::pair<DriverEntry, std::string>> driver_values) {
  PropertyList device(kDeviceEntryCount);
  device[kDeviceClass].Value = std::move(cls);
  device[kDeviceDescription].Value = std::move(name);
  device[kDeviceHardwareId].Value = ids.HardwareIds.front();
  PropertyList driver(kDriverEntryCount);
  for (auto& [entry, value] : driver_values) driver[entry].Value = std::move(value);
  run.Inventory.Devices.push_back(std::move(device));
  run.Inventory.DriverInfo.push_back(std::move(driver));
  run.Inventory.Ids.push_back(std::move(ids));
  run.LastDevice = run.Inventory.LastDevice = static_cast<std::int32_t>(run.Inventory.Devices.size()) - 1;
}

std::vector<std::string> Items(std::string_view joined) {
  std::vector<std::string> items;
  for (const std::string_view item : SplitList(joined)) items.emplace_back(item);
  return items;
}

TEST(UploadRoundTrip, EveryListAndFieldComesBackAsItWent) {
  InventorySnapshot run;
  run.Facts.OsVersion = "6.3";
  run.Facts.OsBuild = "19045";
  run.Facts.OsMajorVersion = "10";
  run.Facts.OsMinorVersion = "0";
  run.Facts.ProcessorArchitecture = "AMD64";
  const DeviceIds hid{{"HID\\VID_0E0F&PID_0003&REV_0101&MI_00", "HID_DEVICE_SYSTEM_MOUSE", "HID_DEVICE_UP:0001_U:0002",
                       "HID_DEVICE"},
                      {}};
  const DeviceIds nic{{"PCI\\VEN_8086&DEV_10D3&SUBSYS_07D015AD&REV_00", "PCI\\VEN_8086&DEV_10D3&CC_0200"},
                      {"PCI\\VEN_8086&DEV_10D3", "*PNP0A03", "PCI\\CC_020000&DT_0", "100% + more = odd"}};
  AddDevice(run, "Mouse", "HID-compliant mouse", hid, {{kDriverProviderName, "Microsoft"}, {kDriverInfPath, "msmouse.inf"}});
  AddDevice(run, "System", "Left out of the list", {{"PCI\\VEN_8086&DEV_7190"}, {}}, {});
  AddDevice(run, "Net", "NIC & Co", nic,
            {{kDriverMatchingDeviceId, "pci\\ven_8086&dev_10d3&subsys_07d015ad"},
             {kDriverInfPath, "oem3.inf"},
             {kDriverProviderName, "Intel & Partners"},
             {kDriverVersion, "12.1"}});
  run.Inventory.WithoutDriver.push_back({"", "Unknown device", "", {{"USB\\VID_18D1&PID_4EE2&MI_01"}, {"USB\\Class_FF"}}});
  run.Inventory.WithoutDriver.push_back({"", "Off the list's buses", "", {{"ACPI\\PNP0A03"}, {}}});

  const HardwareUpload sent = EncodeHardwareUpload(run);
  std::string error;
  const auto upload = service::ParseUploadBody(BuildRequestBody(sent, "{G}", {}), error);
  ASSERT_TRUE(upload) << error;
  ASSERT_EQ(upload->devices.size(), 3u) << "two listed devices and one without a driver";
  const service::UploadedDevice& mouse = upload->devices[0];
  const service::UploadedDevice& net = upload->devices[1];
  EXPECT_EQ(Items(mouse.hardware_ids), hid.HardwareIds);
  EXPECT_EQ(mouse.compatible_ids, "");
  EXPECT_EQ(mouse.provider, "Microsoft");
  EXPECT_EQ(net.name, "NIC & Co");
  EXPECT_EQ(Items(net.hardware_ids), nic.HardwareIds);
  EXPECT_EQ(Items(net.compatible_ids), nic.CompatibleIds);
  EXPECT_EQ(net.matching_id, "pci\\ven_8086&dev_10d3&subsys_07d015ad");
  EXPECT_EQ(net.inf, "oem3.inf");
  EXPECT_EQ(net.provider, "Intel & Partners");
  EXPECT_EQ(net.driver_version, "12.1");
  const service::UploadedDevice& unknown = upload->devices[2];
  EXPECT_FALSE(unknown.has_driver);
  EXPECT_EQ(unknown.name, "Unknown device");
  EXPECT_EQ(unknown.bus, "USB");
  EXPECT_EQ(unknown.vendor, "18D1");
  EXPECT_EQ(unknown.product, "4EE2");
  EXPECT_EQ(Items(unknown.hardware_ids), run.Inventory.WithoutDriver[0].Ids.HardwareIds);
  EXPECT_EQ(upload->os, "6.3.19045");
  EXPECT_EQ(upload->machine.architecture, "AMD64");
  EXPECT_EQ(upload->machine.os_major, "10");
  EXPECT_EQ(upload->machine.os_minor, "0");

  // A reader of the original fields alone sees what it always saw.
  const std::string body = BuildRequestBody(sent, "{G}", {});
  const std::string original = BuildRequestBody({sent.hardware_list}, "{G}", {});
  EXPECT_TRUE(body.starts_with(original)) << body;
  EXPECT_EQ(sent.hardware_list, EncodeHardwareList(run, ValueForm::kFormEncoded));
}

}  // namespace
}  // namespace vantrel
