/*
 * Tests the live-machine parsers on inputs built in memory: an EDID block, kernel version strings,
 * text in the PCI ID list format, sysfs attribute helpers, and MachineFiles on a root that does
 * not exist. Each parser signals input it cannot use with an empty string or an empty optional
 * rather than an exception.
 */
#include <gtest/gtest.h>

#include "sources/live/edid.h"
#include "sources/live/hardware_names.h"
#include "sources/live/live_registry.h"
#include "sources/live/sysfs.h"

namespace vantrel::live {
namespace {

// Builds a 128-byte block in which only the bytes the parser reads are set; every other byte is
// zero.
std::string Edid() {
  std::string b(128, '\0');
  b.replace(0, 8, std::string("\x00\xFF\xFF\xFF\xFF\xFF\xFF\x00", 8));
  b[8] = 0x10;  // "DEL": 4, 5, 12
  b[9] = static_cast<char>(0xAC);
  b[10] = 0x65;
  b[11] = 0x40;
  b[24] = static_cast<char>(0xE0);
  b[54] = 0x01;
  b[56] = 0x00;  // 2560 = 0xA00
  b[58] = static_cast<char>(0xA0);
  b[59] = static_cast<char>(0xA0);  // 1440 = 0x5A0
  b[61] = 0x50;
  b.replace(90, 5, std::string("\x00\x00\x00\xFC\x00", 5));
  b.replace(95, 13, "DELL U2715H\n ");
  return b;
}

TEST(Edid, ReadsManufacturerProductNameAndResolution) {
  const auto info = ParseEdid(Edid());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->manufacturer, "DEL");
  EXPECT_EQ(info->product, "4065");
  EXPECT_EQ(info->name, "DELL U2715H");
  EXPECT_EQ(info->max_resolution, "2560,1440");
  EXPECT_TRUE(info->dpms);
}

TEST(Edid, RejectsWhatIsNotAnEdidBlock) {
  EXPECT_FALSE(ParseEdid(""));
  // One byte short of a full 128-byte block is rejected.
  EXPECT_FALSE(ParseEdid(Edid().substr(0, 127)));
  std::string bad = Edid();
  // Changing the first header byte is enough for the block to be rejected.
  bad[0] = 1;
  EXPECT_FALSE(ParseEdid(bad));
}

TEST(KernelBuildDate, ReadsBothForms) {
  EXPECT_EQ(KernelBuildDate("#1 SMP PREEMPT_DYNAMIC Debian 6.1.119-1 (2024-11-22)"), "11-22-2024");
  // Both forms give month-day-year, and the month and day are written without leading zeros.
  EXPECT_EQ(KernelBuildDate("#1 SMP PREEMPT_DYNAMIC Tue Nov  5 12:00:00 UTC 2024"), "11-5-2024");
  EXPECT_EQ(KernelBuildDate("#1 SMP PREEMPT_DYNAMIC @0"), "");
  EXPECT_EQ(KernelBuildDate(""), "");
  // A month outside 1 to 12 gives empty, so the numbers are range-checked and not just copied.
  EXPECT_EQ(KernelBuildDate("(2024-13-40)"), "");
}

TEST(HardwareNames, ParsesVendorsAndDevicesOnly) {
  // One tab starts a device line, two tabs start a subsystem line, and "C" starts a class line.
  // Lines ending in CRLF are accepted too.
  const auto names = HardwareNames::Parse(
      "# comment\n8086  Intel Corporation\n\t1916  HD Graphics 520\n\t\t17aa 2245  ThinkPad\n"
      "1af4  Red Hat, Inc.\r\n\t1041  Virtio network\r\nC 02  Network controller\n\t00  Ethernet controller\n");
  EXPECT_EQ(names.Vendor(0x8086), "Intel Corporation");
  EXPECT_EQ(names.Device(0x8086, 0x1916), "HD Graphics 520");
  EXPECT_EQ(names.Device(0x1af4, 0x1041), "Virtio network");
  EXPECT_EQ(names.Device(0x8086, 0x17aa), "") << "subsystem lines are not devices";
  EXPECT_EQ(names.Vendor(0x0002), "") << "class lines are not vendors";
}

TEST(Sysfs, AttributesAndMissingFiles) {
  // "0x" is dropped and the digits are padded with zeros to the width, so "0x7" at width 2 becomes
  // "07". Text that is not hex gives empty.
  EXPECT_EQ(HexAttribute("0x8086", 4), "8086");
  EXPECT_EQ(HexAttribute("0x7", 2), "07");
  EXPECT_EQ(HexAttribute("junk", 4), "");
  // The surrounding quotes are stripped from the value.
  EXPECT_EQ(KeyValue("A=1\nNAME=\"Debian\"\n", "NAME"), "Debian");
  EXPECT_EQ(KeyValue("A=1", "B"), "");
  // Under a root that does not exist, every read gives an empty result instead of throwing.
  const MachineFiles files("/nonexistent-root");
  EXPECT_EQ(files.Text("/sys/bus/pci/devices/x/vendor"), "");
  EXPECT_TRUE(files.List("/sys/bus/pci/devices").empty());
  EXPECT_EQ(files.LinkName("/sys/x/driver"), "");
}

}  // namespace
}  // namespace vantrel::live
