#pragma once
// A small fleet for the reports' tests: three installs uploaded to a real
// catalogue (the netkvm package signed by the test CA, Android's unsigned
// WinUSB package) on either backend.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "reports/fleet_reports.h"
#include "reports/fleet_tallies.h"
#include "service/test_database.h"
#include "service/test_signing.h"

namespace vantrel::service {


constexpr const char* kNetKvm = "virtio-win_kvm-guest-drivers-windows__NetKVM_netkvm@8bcdda0.inf";
constexpr const char* kWinUsb = "android_platform_development__host_windows_usb_android_winusb@4bc66d0.inf";
inline const std::string kNetKvmInf = std::string("netkvm/") + kNetKvm;
inline const std::string kWinUsbInf = std::string("winusb/") + kWinUsb;
constexpr const char* kNetKvmId = "PCI\\VEN_1AF4&DEV_1000&SUBSYS_00011AF4&REV_00";
constexpr const char* kGadgetId = "USB\\VID_0ABC&PID_1DEF&REV_0100";

// A device as a client uploads it, with its ID lists and installed driver.
inline UploadedDevice DeviceOf(std::string name, std::string class_name, std::string bus, std::string vendor,
                               std::string product, std::string hardware_ids, std::string compatible_ids,
                               std::string version, std::string date) {
  UploadedDevice device;
  device.name = std::move(name);
  device.class_name = std::move(class_name);
  device.bus = std::move(bus);
  device.vendor = std::move(vendor);
  device.product = std::move(product);
  device.hardware_ids = std::move(hardware_ids);
  device.compatible_ids = std::move(compatible_ids);
  device.driver_version = std::move(version);
  device.driver_date = std::move(date);
  return device;
}

inline UploadedDevice NetKvm(std::string version, std::string date) {
  return DeviceOf("Red Hat VirtIO Ethernet Adapter", "Net", "PCI", "1AF4", "1000",
                  std::string(kNetKvmId) + "\nPCI\\VEN_1AF4&DEV_1000&SUBSYS_00011AF4\nPCI\\VEN_1AF4&DEV_1000",
                  "PCI\\VEN_1AF4&DEV_1000&REV_00\nPCI\\VEN_1AF4&DEV_1000\nPCI\\CC_020000", std::move(version),
                  std::move(date));
}

constexpr const char* kNicId = "PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086&REV_02";

// A network card no package of the catalogue is for.
inline UploadedDevice IntelNic() {
  return DeviceOf("Intel(R) PRO/1000 MT Desktop Adapter", "Net", "PCI", "8086", "100E",
                  std::string(kNicId) + "\nPCI\\VEN_8086&DEV_100E&SUBSYS_001E8086\nPCI\\VEN_8086&DEV_100E",
                  "PCI\\VEN_8086&DEV_100E&REV_02\nPCI\\VEN_8086&DEV_100E\nPCI\\CC_020000", "8.4.13.0", "10-1-2008");
}

// A gadget no package knows, its name as hostile as an upload may make it.
inline UploadedDevice Gadget() {
  return DeviceOf("Gadget, \"deluxe\"\nedition", "USB", "USB", "0abc", "1def", std::string(kGadgetId) + "\nUSB\\VID_0ABC&PID_1DEF",
                  "USB\\Class_FF", "1.0", "1-1-2019");
}

// A phone's ADB interface whose installed driver Windows matched by its
// hardware ID: the unsigned WinUSB package is newer, yet ranks worse.
inline UploadedDevice Phone() {
  UploadedDevice device = DeviceOf("Android Composite ADB Interface", "AndroidUsbDeviceClass", "USB", "18D1", "4E12",
                                   "USB\\VID_18D1&PID_4E12&REV_0100&MI_01\nUSB\\VID_18D1&PID_4E12&MI_01",
                                   "USB\\Class_FF&SubClass_42&Prot_01", "1.0.0.0", "1-1-2010");
  device.matching_id = "USB\\VID_18D1&PID_4E12&MI_01";
  return device;
}

class FleetFixture : public test::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    if (IsSkipped()) return;
    const std::filesystem::path data = std::filesystem::path(VANTREL_TEST_DATA) / "inf";
    std::filesystem::create_directories(catalogue_ / "netkvm");
    std::filesystem::create_directories(catalogue_ / "winusb");
    std::filesystem::copy_file(data / kNetKvm, catalogue_ / kNetKvmInf);
    std::filesystem::copy_file(data / kWinUsb, catalogue_ / kWinUsbInf);
    std::ofstream(catalogue_ / "netkvm" / "netkvm.sys", std::ios::binary) << std::string(50'000, '\x5A');
    test::CatalogueRequest request{&test::SharedPki().Signer()};
    request.files = {catalogue_ / kNetKvmInf, catalogue_ / "netkvm" / "netkvm.sys"};
    std::ofstream(catalogue_ / "netkvm" / "netkvm.cat", std::ios::binary) << test::MakeCatalogue(test::SharedPki(), request);
    test::SharedPki().WriteRootPem(dir_.Path() / "roots.pem");

    pool_ = database_->OpenPool();
    submissions_.emplace(*pool_);
    catalogue_store_.emplace(*pool_, dir_.Path() / "packages", catalogue::TrustedRoots(dir_.Path() / "roots.pem"));
    catalogue_store_->Import(catalogue_);
    tallies_.emplace(*pool_, *submissions_, &*catalogue_store_);
    reports_.emplace(*pool_);
  }

  // Stores and counts an upload as the upload page does; returns the install's GUID.
  std::string Upload(const std::string& guid, std::string os, std::string architecture, std::string client,
                     std::vector<UploadedDevice> devices) {
    service::Upload upload;
    upload.guid = guid;
    upload.os = std::move(os);
    upload.machine = {std::move(architecture), "10", "0"};
    upload.app_version = std::move(client);
    upload.devices = std::move(devices);
    const bool known = submissions_->KnowsGuid(guid);
    const std::int64_t id = submissions_->StoreSubmission(guid, !known, upload);
    tallies_->Count(guid, {id, upload.os, upload.machine, upload.app_version, upload.devices});
    return guid;
  }

  // The three installs every case starts from.
  void UploadFleet() {
    Upload("{A}", "10.0.19045", "AMD64", "5.3.0.0", {NetKvm("0.9.0.0", "1-1-2012"), Gadget(), Phone()});
    Upload("{B}", "10.0.19045", "AMD64", "5.2.0.0", {NetKvm("0.9.0.0", "1-1-2012"), Gadget(), Gadget()});
    Upload("{C}", "10.0.22631", "ARM64", "5.3.0.0", {IntelNic()});
  }

  static constexpr PageSpan kAll{1, 100};

  test::TempDir dir_;
  std::filesystem::path catalogue_ = dir_.Path() / "catalogue";
  std::unique_ptr<SessionPool> pool_;
  std::optional<SubmissionStore> submissions_;
  std::optional<catalogue::Catalogue> catalogue_store_;
  std::optional<FleetTallies> tallies_;
  std::optional<FleetReports> reports_;
};

}  // namespace vantrel::service
