// The live machine's builder on its own: what one device becomes in the
// registry, with a machine folder that holds only what the builder reads.

#include <gtest/gtest.h>

#include <fstream>

#include "registry/registry_reader.h"
#include "real_hives.h"
#include "registry/tree_provider.h"
#include "sources/live/live_registry.h"

namespace vantrel::live {
namespace {

// The class GUID the builder gives Net devices, as checked against ClassGUID below.
constexpr const char* kNetClass = "{4d36e972-e325-11ce-bfc1-08002be10318}";
constexpr const char* kEnumPci = "SYSTEM\\CurrentControlSet\\Enum\\PCI\\";
constexpr const char* kClassKeys = "SYSTEM\\CurrentControlSet\\Control\\Class\\";

// The fixture's temporary directory stands for the machine's root. Each test writes only the files
// the builder reads under it.
struct BuilderFixture : testing::Test {
  test::TempDir root;
  CodePage code_page;

  void Write(const std::string& relative, const std::string& text) {
    // The leading "/" is dropped first, because appending an absolute path with / would replace
    // the root instead of going below it.
    const auto file = root.Path() / relative.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  // These are the kernel release, the kernel version (which supplies the driver date) and one
  // module's version file.
  void SetUp() override {
    Write("/proc/sys/kernel/osrelease", "6.1.0-test\n");
    Write("/proc/sys/kernel/version", "#1 SMP PREEMPT_DYNAMIC Debian 6.1.119-1 (2024-11-22)\n");
    Write("/sys/module/e1000e/version", "3.2.6-k\n");
  }

  // All devices built here share the same IDs and text and differ only in their instance and bound
  // driver.
  static LiveDevice Network(std::string instance, BoundDriver driver) {
    LiveDevice device;
    device.enumerator = "PCI";
    device.device_id = "VEN_8086&DEV_100E";
    device.instance = std::move(instance);
    device.class_name = "Net";
    device.hardware_ids = {"PCI\\VEN_8086&DEV_100E&REV_02", "PCI\\VEN_8086&DEV_100E"};
    device.description = "82540EM Gigabit Ethernet Controller";
    device.manufacturer = "Intel Corporation";
    device.driver = std::move(driver);
    return device;
  }
};

TEST_F(BuilderFixture, EachBoundDeviceGetsItsOwnDriverKey) {
  const MachineFiles files(root.Path());
  LiveRegistryBuilder builder(files);
  builder.AddDevice(Network("3&1", {"e1000e", "e1000e"}));
  // With an empty second field, the builder falls back to the kernel release for the version, as
  // the checks on 0001 show.
  builder.AddDevice(Network("3&2", {"e1000", ""}));  // built into the kernel
  builder.AddDevice(Network("3&3", {}));             // no driver bound
  // Finish is called on an rvalue, so the builder must not be used afterwards.
  const RegistryTree tree = std::move(builder).Finish();
  TreeProvider provider(tree, code_page);
  const RegistryReader reg(provider, code_page);

  const std::string first = std::string(kEnumPci) + "VEN_8086&DEV_100E\\3&1";
  // Driver keys are numbered per class, in the order the bound devices were added: 0000, then
  // 0001. A device with no driver takes no number.
  EXPECT_EQ(reg.ReadRegistryValue(first, "Driver"), std::string(kNetClass) + "\\0000");
  EXPECT_EQ(reg.ReadRegistryValue(first, "Class"), "Net");
  EXPECT_EQ(reg.ReadRegistryValue(first, "ClassGUID"), kNetClass);
  EXPECT_EQ(reg.ReadRegistryValue(first, "HardwareID"), "PCI\\VEN_8086&DEV_100E&REV_02");
  EXPECT_EQ(reg.ReadRegistryValue(first, "Service"), "e1000e");

  const std::string module_driver = std::string(kClassKeys) + kNetClass + "\\0000";
  EXPECT_EQ(reg.ReadRegistryValue(module_driver, "DriverVersion"), "3.2.6-k") << "the module's own version";
  EXPECT_EQ(reg.ReadRegistryValue(module_driver, "DriverDate"), "11-22-2024") << "the kernel's build date";
  // MatchingDeviceID is the device's first hardware ID in lower case.
  EXPECT_EQ(reg.ReadRegistryValue(module_driver, "MatchingDeviceID"), "pci\\ven_8086&dev_100e&rev_02");
  EXPECT_EQ(reg.ReadRegistryValue(module_driver, "ProviderName"), "Linux kernel");

  const std::string builtin_driver = std::string(kClassKeys) + kNetClass + "\\0001";
  EXPECT_EQ(reg.ReadRegistryValue(std::string(kEnumPci) + "VEN_8086&DEV_100E\\3&2", "Driver"),
            std::string(kNetClass) + "\\0001");
  // The kernel release comes from osrelease with its trailing newline removed.
  EXPECT_EQ(reg.ReadRegistryValue(builtin_driver, "DriverVersion"), "6.1.0-test") << "built in: the kernel release";

  const std::string unbound = std::string(kEnumPci) + "VEN_8086&DEV_100E\\3&3";
  EXPECT_EQ(reg.ReadRegistryValue(unbound, "DeviceDesc"), "82540EM Gigabit Ethernet Controller");
  EXPECT_EQ(reg.ReadRegistryValue(unbound, "Driver"), "") << "no driver, so not a recorded device";
  // Only two devices were bound, so there is no third driver key.
  EXPECT_EQ(reg.ReadRegistryValue(std::string(kClassKeys) + kNetClass + "\\0002", "DriverDesc"), "");

  // The empty value name reads the class key's default value, which holds the class description.
  EXPECT_EQ(reg.ReadRegistryValue(std::string(kClassKeys) + kNetClass, ""), "Network adapters")
      << "every standard class key is there, with its description";
}

}  // namespace
}  // namespace vantrel::live
