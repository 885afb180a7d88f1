/*
 * Tests how the system is identified from registry values. DetectPlatform picks the NT or 9x
 * family, ReadSystemFacts fills the OS, BIOS and processor facts, and SelectEnumerationRoots sets
 * the Enum and Class roots for that family. Also covers the hex-to-decimal conversion used for
 * processor speed, and reading the computer name from a fixed or a host source.
 */
#include "inventory/identification.h"

#include <gtest/gtest.h>

#include "registry/computer_name.h"
#include "test_registry.h"

namespace vantrel {
namespace {

using test::TestRegistry;

// Runs the three steps in the order the later ones need: the platform first, since the roots
// chosen at the end differ by family.
SystemFacts Identify(TestRegistry& reg) {
  SystemFacts facts;
  const auto reader = reg.Reader();
  DetectPlatform(reader, facts);
  ReadSystemFacts(reader, facts);
  SelectEnumerationRoots(facts);
  return facts;
}

TEST(Identification, NtFamily) {
  TestRegistry reg;
  auto& os = reg.Key("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
  os.SetString("CurrentVersion", "5.1");
  os.SetString("CurrentBuildNumber", "2600");
  os.SetString("ProductName", "Microsoft Windows XP");
  os.SetString("CSDVersion", "Service Pack 3");
  os.SetString("RegisteredOwner", "Owner");
  auto& system = reg.Key("HARDWARE\\Description\\System");
  system.SetString("Identifier", "AT/AT COMPATIBLE");
  // Only the first string of a multi-string value is kept.
  system.SetMultiString("SystemBiosVersion", {"BIOS 1.0", "second line"});
  auto& cpu = reg.Key("HARDWARE\\Description\\System\\CentralProcessor\\0");
  // ~Mhz 0x95A is 2394 in decimal, while the second processor's 0x3E8 (1000) is never read into
  // the facts.
  cpu.SetDword("~Mhz", 0x95A);
  cpu.SetString("VendorIdentifier", "GenuineIntel");
  reg.Key("HARDWARE\\Description\\System\\CentralProcessor\\1").SetDword("~Mhz", 0x3E8);

  const SystemFacts facts = Identify(reg);
  EXPECT_EQ(facts.PlatformKind, "NT");
  EXPECT_EQ(facts.OsVersion, "5.1");
  EXPECT_EQ(facts.OsBuild, "2600");
  EXPECT_EQ(facts.OsProductName, "Microsoft Windows XP");
  EXPECT_EQ(facts.OsServicePack, "Service Pack 3");
  EXPECT_EQ(facts.OsRegisteredOwner, "Owner");
  EXPECT_EQ(facts.SystemIdentifier, "AT/AT COMPATIBLE");
  EXPECT_EQ(facts.SystemBiosVersion, "BIOS 1.0");
  EXPECT_EQ(facts.CpuVendor, "GenuineIntel");
  EXPECT_EQ(facts.CpuMhz, "2394") << "only the first processor counts";
  EXPECT_EQ(facts.EnumRoot, "SYSTEM\\CurrentControlSet\\Enum");
  EXPECT_EQ(facts.ClassRoot, "SYSTEM\\CurrentControlSet\\Control\\Class");
}

TEST(Identification, NineXFamily) {
  TestRegistry reg;
  // A VersionNumber under the Windows key makes this 9x even though the NT key exists, and the NT
  // build number is then ignored.
  reg.Key("SOFTWARE\\Microsoft\\Windows\\CurrentVersion").SetString("VersionNumber", "4.10.2222");
  reg.Key("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion").SetString("CurrentBuildNumber", "2600");
  const SystemFacts facts = Identify(reg);
  EXPECT_EQ(facts.PlatformKind, "9x");
  EXPECT_EQ(facts.OsVersion, "4.10.2222");
  EXPECT_EQ(facts.OsBuild, "");
  EXPECT_EQ(facts.OsProductName, "Microsoft Windows NT") << "the fallback holds on 9x too";
  EXPECT_EQ(facts.EnumRoot, "Enum");
  EXPECT_EQ(facts.ClassRoot, "SYSTEM\\CurrentControlSet\\Services\\Class");
}

TEST(Identification, EmptyRegistryGivesNtWithFallbacks) {
  TestRegistry reg;
  // With nothing to read, the family falls back to NT and the product name to its fallback, while
  // the other facts stay empty.
  const SystemFacts facts = Identify(reg);
  EXPECT_EQ(facts.PlatformKind, "NT");
  EXPECT_EQ(facts.OsProductName, "Microsoft Windows NT");
  EXPECT_EQ(facts.OsVersion, "");
  EXPECT_EQ(facts.CpuMhz, "");
}

TEST(HexDigitsToDecimal, Cases) {
  // FFFFFFFF converts in full to 4294967295; text that is empty or is not hex digits gives empty
  // text.
  EXPECT_EQ(HexDigitsToDecimal("95A"), "2394");
  EXPECT_EQ(HexDigitsToDecimal("3E8"), "1000");
  EXPECT_EQ(HexDigitsToDecimal("FFFFFFFF"), "4294967295");
  EXPECT_EQ(HexDigitsToDecimal(""), "");
  EXPECT_EQ(HexDigitsToDecimal("2.4 GHz"), "");
}

TEST(ReadComputerName, TakesTheReturnedLength) {
  const CodePage cp;
  FixedComputerName name("WORKSTATION1", cp);
  EXPECT_EQ(ReadComputerName(name, cp), "WORKSTATION1");
}

TEST(ReadComputerName, NameTooLongForTheBufferGivesEmptyText) {
  const CodePage cp;
  // 60 characters fit the buffer; 61 give empty text rather than a cut-off name.
  FixedComputerName exact(std::string(60, 'N'), cp);
  EXPECT_EQ(ReadComputerName(exact, cp), std::string(60, 'N'));
  FixedComputerName too_long(std::string(61, 'N'), cp);
  EXPECT_EQ(ReadComputerName(too_long, cp), "");
}

TEST(ReadComputerName, HostNameIsRead) {
  const CodePage cp;
  HostComputerName host(cp);
  // Only checks that some name comes back, since the value depends on the machine.
  EXPECT_FALSE(ReadComputerName(host, cp).empty());
}

}  // namespace
}  // namespace vantrel
