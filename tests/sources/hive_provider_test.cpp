/*
 * Tests HiveProvider against a real offline SYSTEM hive file and against damaged, cut and missing
 * files. A test opens the file with HiveFile::Open, wraps it in a HiveProvider, and then reads it
 * either through a RegistryReader or through TakeInventory with a FixedComputerName. DamageReport
 * is read only after the walk, because damage shows up only when a cell past the end is reached. A
 * file that cannot be opened at all throws HiveError, whose text starts with the file path. Every
 * test shares kCodePage and the hive paths from RealHives::Get().
 */
#include "sources/hive_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "registry/computer_name.h"
#include "registry/registry_reader.h"
#include "real_hives.h"
#include "inventory/hardware_list.h"

namespace vantrel {
namespace {

using test::RealHives;

// One CodePage object is shared by every provider, reader and inventory source in this file, so
// they all decode text the same way.
const CodePage kCodePage;

TEST(HiveProvider, ReadsTheRealSystemHive) {
  HiveProvider provider(HiveFile::Open(RealHives::Get().system), std::nullopt, kCodePage);
  const RegistryReader reader(provider, kCodePage);
  EXPECT_EQ(reader.ReadRegistryValue("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                                     "ComputerName"),
            "WKS-WIN732BITA");
  // The key path and value name are given in lower case and still match, so lookups ignore case.
  EXPECT_EQ(reader.ReadRegistryValue("system\\select", "current"), "1");
  // A key that is absent gives an empty string rather than an exception.
  EXPECT_EQ(reader.ReadRegistryValue("HARDWARE\\Description\\System", "Identifier"), "")
      << "HARDWARE is volatile, absent offline";
  // An empty path opens the hive's root. Its only subkey sits at index 0, and index 1 gives
  // nullopt, which marks the end of the enumeration.
  const ScopedKey hklm = reader.Open("");
  EXPECT_EQ(reader.EnumSubkeyName(hklm, 0), "SYSTEM");
  EXPECT_EQ(reader.EnumSubkeyName(hklm, 1), std::nullopt);
  // The report is empty because none of these reads reached a cell past the end of the file.
  EXPECT_EQ(provider.DamageReport(), "");
}

TEST(HiveProvider, HardwareListOfTheRealHive) {
  HiveProvider provider(HiveFile::Open(RealHives::Get().system), std::nullopt, kCodePage);
  FixedComputerName name("", kCodePage);
  const InventorySource source{provider, name, kCodePage};
  const InventorySnapshot run = TakeInventory(source);
  // These exact counts pin the walk: any change to which keys count as devices or classes moves
  // them.
  EXPECT_EQ(run.LastDevice, 201);
  EXPECT_EQ(run.Classes.LastDeviceClass, 57);
  const std::string list = EncodeHardwareList(run);
  // Checked by hand against the hive: the VMware SVGA adapter and its driver.
  EXPECT_NE(list.find("DPRD3=@oem12.inf,%svga%;VMware SVGA 3D (Microsoft Corporation - WDDM)"
                      "&DC3=@oem12.inf,%companyname%;VMware, Inc.&DV3=15AD&DP3=0405&DVR3=7.14.1.31"
                      "&DD3=9-17-2009&DCLS3=DISPLAY&DF3=Display adapters&DT3=PCI"),
            std::string::npos)
      << list;
  // The encoded list ends with the driver count, and the OS field has nothing after its "=".
  EXPECT_TRUE(list.ends_with("&DriverCount=15&OS=.")) << "no SOFTWARE hive: empty OS fields";
  // A second run over the same provider must give an equal snapshot, so a run leaves nothing
  // behind that changes the next one.
  EXPECT_EQ(TakeInventory(source), run) << "a second run gives the same inventory";
  // Zero open keys after two runs means every key the walk opened was closed again.
  EXPECT_EQ(provider.OpenKeyCount(), 0u);
}

// Checked by hand against the hive: the SAS controller's lists as stored, and
// the one PCI device Windows found no driver for.
TEST(HiveProvider, IdListsAndDevicesWithoutDriverOfTheRealHive) {
  HiveProvider provider(HiveFile::Open(RealHives::Get().system), std::nullopt, kCodePage);
  FixedComputerName name("", kCodePage);
  const InventorySnapshot run = TakeInventory({provider, name, kCodePage});
  const auto sas = std::ranges::find_if(run.Inventory.Devices, [](const PropertyList& device) {
    return device[kDeviceHardwareId].Value == "PCI\\VEN_1000&DEV_0054&SUBSYS_197615AD&REV_01";
  });
  ASSERT_NE(sas, run.Inventory.Devices.end());
  // Ids runs parallel to Devices, so a device's position in Devices selects its ID lists.
  const DeviceIds& ids = run.Inventory.Ids[static_cast<std::size_t>(sas - run.Inventory.Devices.begin())];
  // The IDs are kept in the order stored in the hive, from most specific to least.
  EXPECT_EQ(ids.HardwareIds, (std::vector<std::string>{"PCI\\VEN_1000&DEV_0054&SUBSYS_197615AD&REV_01",
                                                       "PCI\\VEN_1000&DEV_0054&SUBSYS_197615AD",
                                                       "PCI\\VEN_1000&DEV_0054&CC_010700", "PCI\\VEN_1000&DEV_0054&CC_0107"}));
  EXPECT_EQ(ids.CompatibleIds,
            (std::vector<std::string>{"PCI\\VEN_1000&DEV_0054&REV_01", "PCI\\VEN_1000&DEV_0054", "PCI\\VEN_1000&CC_010700",
                                      "PCI\\VEN_1000&CC_0107", "PCI\\VEN_1000", "PCI\\CC_010700&DT_0", "PCI\\CC_010700",
                                      "PCI\\CC_0107&DT_0", "PCI\\CC_0107"}));
  ASSERT_EQ(run.Inventory.WithoutDriver.size(), 1u);
  const DeviceWithoutDriver& nic = run.Inventory.WithoutDriver[0];
  EXPECT_EQ(nic.Name, "Ethernet Controller");
  EXPECT_EQ(nic.Ids.HardwareIds.front(), "PCI\\VEN_1022&DEV_2000&SUBSYS_20001022&REV_10");
  EXPECT_EQ(nic.Ids.CompatibleIds.size(), 7u);
  EXPECT_EQ(run.Facts.ProcessorArchitecture, "x86");
}

// The content is made when the test runs, so that a missing data file fails
// only the tests that read it.
struct BadFileCase {
  // The label also becomes the test's name, through the name generator in the instantiation.
  const char* label;
  std::function<std::string()> content;
  // The expected text after "<path>: " in the exception message.
  std::string reason;
};

class HiveOpenFailure : public testing::TestWithParam<BadFileCase> {};

// The content is written to a temporary file named "hive". Open must throw HiveError with "<path>:
// <reason>". If it returns instead, the test fails.
TEST_P(HiveOpenFailure, NamesTheFileAndTheReason) {
  test::TempDir dir;
  const auto file = dir.Path() / "hive";
  // The temporary stream is flushed and closed at the end of this statement, before Open reads the
  // file.
  std::ofstream(file, std::ios::binary) << GetParam().content();
  try {
    HiveFile::Open(file);
    FAIL() << "opened";
  } catch (const HiveError& error) {
    EXPECT_EQ(std::string(error.what()), file.string() + ": " + GetParam().reason);
  }
}

// The string starts as size zero bytes. If the real file is shorter, read stops early and the rest
// of the string stays zero.
std::string RealHivePrefix(std::size_t size) {
  std::ifstream in(RealHives::Get().system, std::ios::binary);
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  return bytes;
}

// 4096 bytes hold the header alone. 1000000 is not a multiple of 4096, so that cut falls inside a
// block. All four cases expect the same message.
INSTANTIATE_TEST_SUITE_P(Cases, HiveOpenFailure,
                         testing::Values(BadFileCase{"empty", [] { return std::string(); }, "not a registry hive"},
                                         BadFileCase{"reg_file", [] { return std::string("Windows Registry Editor Version 5.00\r\n"); },
                                                     "not a registry hive"},
                                         BadFileCase{"header_only", [] { return RealHivePrefix(4096); }, "not a registry hive"},
                                         BadFileCase{"truncated_mid_bin", [] { return RealHivePrefix(1000000); },
                                                     "not a registry hive"}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

// A hive cut at a bin boundary opens, but the walk meets cells past the end:
// that must be reported, never passed off as a whole inventory.
TEST(HiveProvider, TruncatedHiveIsReportedAsDamaged) {
  // The sizes are 1, 4 and 8 MiB, each a multiple of 4096. Either Open throws, or the walk must
  // leave a damage report; both outcomes are accepted as long as the file is named.
  for (const std::size_t size : {std::size_t{1} << 20, std::size_t{4} << 20, std::size_t{8} << 20}) {
    test::TempDir dir;
    const auto file = dir.Path() / "SYSTEM";
    std::ofstream(file, std::ios::binary) << RealHivePrefix(size);
    std::string problem;
    try {
      HiveProvider provider(HiveFile::Open(file), std::nullopt, kCodePage);
      FixedComputerName name("", kCodePage);
      TakeInventory({provider, name, kCodePage});
      problem = provider.DamageReport();
    } catch (const HiveError& error) {
      problem = error.what();
    }
    // Both paths must give a message that starts with the file path and ": ". An empty report
    // fails here.
    EXPECT_TRUE(problem.starts_with(file.string() + ": ")) << size << ": " << problem;
  }
}

TEST(HiveOpen, DamagedAndMissingFiles) {
  EXPECT_THROW(HiveFile::Open(RealHives::Get().corrupted), HiveError);
  try {
    HiveFile::Open("/no/such/SYSTEM");
    FAIL();
  } catch (const HiveError& error) {
    // For a missing file, the message is the path followed by the system's error text.
    EXPECT_STREQ(error.what(), "/no/such/SYSTEM: No such file or directory");
  }
}

}  // namespace
}  // namespace vantrel
