/*
 * Tests ParseUploadBody on form-encoded upload bodies. The cases cover a worked example, value
 * decoding and stray "&" pieces, and the newer per-device ID lists, devices without driver and
 * machine fields. A parameterised suite checks that malformed bodies are refused with a reason
 * that names the fault. A last test checks that ResultsPage escapes what a submission holds.
 */
#include "http/service_limits.h"
#include "model/upload_parser.h"

#include <gtest/gtest.h>

#include "protocol/form_decoding.h"
#include "routes/pages.h"
#include "test_names.h"

namespace vantrel::service {
namespace {

// Two devices, numbered 0 and 1, with DriverCount=1: the count holds the highest device number,
// not the number of devices. The empty guid and username values parse as empty strings.
constexpr const char* kWorkedBody =
    "DPRD0=Fast+Ethernet+Adapter&DC0=Example+Networks&DV0=1234&DP0=5678&DVR0=2.1.0.5&DD0=6-21-2004&DCLS0=NET"
    "&DF0=Network+adapters&DT0=PCI&DPRD1=Wireless+Receiver&DC1=(Standard+USB+Host+Controller)&DV1=0ABC&DP1=1DEF"
    "&DVR1=5.1.2600.0&DD1=7-1-2001&DCLS1=USB&DF1=Universal+Serial+Bus+controllers&DT1=USB&DriverCount=1"
    "&OS=5.1.2600&z-index=&guid=&AppVersion=5.3.0.0&login=false&username=&password=";

TEST(UploadBody, ParsesTheWorkedExample) {
  std::string error;
  const auto upload = ParseUploadBody(kWorkedBody, error);
  ASSERT_TRUE(upload) << error;
  ASSERT_EQ(upload->devices.size(), 2u);
  EXPECT_EQ(upload->devices[0].name, "Fast Ethernet Adapter");
  EXPECT_EQ(upload->devices[1].maker, "(Standard USB Host Controller)");
  EXPECT_EQ(upload->devices[1].class_description, "Universal Serial Bus controllers");
  EXPECT_EQ(upload->devices[1].bus, "USB");
  EXPECT_EQ(upload->os, "5.1.2600");
  EXPECT_EQ(upload->app_version, "5.3.0.0");
  EXPECT_EQ(upload->guid, "");
  EXPECT_FALSE(upload->login);
}

// %26 and %3D decode to & and = only after the body is split into fields, so they stay inside the
// value. "+" decodes to a space and %2B to a literal plus.
TEST(UploadBody, ValuesAreFormDecoded) {
  std::string error;
  const auto upload = ParseUploadBody(
      "DPRD0=A%26B%3DC%25D+%2B&DC0=x%4&DV0=1&DP0=2&DVR0=&DD0=&DCLS0=NET&DF0=&DT0=PCI&DriverCount=0&OS=.&guid={G}"
      "&AppVersion=5.3.0.0&login=true&username=me%26username%3Dmallory&password=p%26w%3Dd",
      error);
  ASSERT_TRUE(upload) << error;
  EXPECT_EQ(upload->devices[0].name, "A&B=C%D +");
  EXPECT_EQ(upload->devices[0].maker, "x%4") << "a % without two hex digits stays";
  EXPECT_EQ(upload->guid, "{G}");
  EXPECT_TRUE(upload->login);
  EXPECT_EQ(upload->username, "me&username=mallory") << "a value cannot add a field";
}

// Raw "&" in a value, as no form encoder sends it, cannot replace another
// device's fields or break the upload: the stray piece is an unknown field.
TEST(UploadBody, AStrayFieldCannotRenameAnotherDevice) {
  std::string error;
  const auto upload = ParseUploadBody(
      "DPRD0=Mouse&DC0=m&DV0=1&DP0=2&DVR0=&DD0=&DCLS0=HID&DF0=&DT0=USB"
      "&DPRD1=USB+Receiver%26DPRD0%3DSpoofed&DC1=r&DV1=3&DP1=4&DVR1=&DD1=&DCLS1=USB&DF1=&DT1=USB&DriverCount=1&OS=.",
      error);
  ASSERT_TRUE(upload) << error;
  EXPECT_EQ(upload->devices[0].name, "Mouse");
  // The encoded & keeps the would-be override inside device 1's name, and device 0's name is
  // unchanged.
  EXPECT_EQ(upload->devices[1].name, "USB Receiver&DPRD0=Spoofed");
}

// `count` IDs of `bytes` bytes each, as a form-encoded list.
std::string IdList(int count, std::size_t bytes) {
  std::string list;
  for (int i = 0; i < count; ++i) list += (i == 0 ? "" : "%0A") + std::string(bytes, 'A');
  return list;
}

// The fields an older service reads come first and say what they always said;
// the rest is each device's lists and installed driver, the devices without a
// driver in their own numbering, and the machine.
TEST(UploadBody, ListsInstalledDriversAndDevicesWithoutDriver) {
  std::string error;
  const auto upload = ParseUploadBody(
      std::string(kWorkedBody) +
          "&DHID0=PCI%5CVEN_1234%26DEV_5678%26SUBSYS_00011234%0APCI%5CVEN_1234%26DEV_5678&DCID0=PCI%5CCC_0200"
          "&DMID0=pci%5Cven_1234%26dev_5678&DINF0=oem3.inf&DPN0=Example&DHID1=&DCID1=&DMID1=&DINF1=&DPN1="
          "&NPRD0=Unknown+device&NC0=&NV0=0E0F&NP0=0003&NCLS0=&NF0=&NT0=USB&NHID0=USB%5CVID_0E0F%26PID_0003%26MI_01"
          "&NCID0=USB%5CClass_03&NoDriverCount=0&Arch=AMD64&OSMajor=10&OSMinor=0",
      error);
  // The N-prefixed device follows the two D-prefixed ones. Its own numbering starts again at 0,
  // and NoDriverCount=0 means one such device.
  ASSERT_TRUE(upload) << error;
  ASSERT_EQ(upload->devices.size(), 3u);
  EXPECT_EQ(upload->devices[0].name, "Fast Ethernet Adapter");
  EXPECT_EQ(SplitList(upload->devices[0].hardware_ids),
            (std::vector<std::string_view>{"PCI\\VEN_1234&DEV_5678&SUBSYS_00011234", "PCI\\VEN_1234&DEV_5678"}));
  EXPECT_EQ(upload->devices[0].matching_id, "pci\\ven_1234&dev_5678");
  EXPECT_EQ(upload->devices[0].inf, "oem3.inf");
  EXPECT_EQ(upload->devices[0].provider, "Example");
  EXPECT_TRUE(upload->devices[1].has_driver);
  // An empty list field gives an empty string while the device keeps has_driver.
  EXPECT_EQ(upload->devices[1].hardware_ids, "");
  EXPECT_FALSE(upload->devices[2].has_driver);
  EXPECT_EQ(upload->devices[2].name, "Unknown device");
  EXPECT_EQ(upload->devices[2].vendor, "0E0F");
  EXPECT_EQ(upload->devices[2].hardware_ids, "USB\\VID_0E0F&PID_0003&MI_01");
  EXPECT_EQ(upload->devices[2].driver_version, "");
  EXPECT_EQ(upload->machine.architecture, "AMD64");
  EXPECT_EQ(upload->machine.os_major, "10");
  EXPECT_EQ(upload->machine.os_minor, "0");

  const auto older = ParseUploadBody(kWorkedBody, error);
  ASSERT_TRUE(older) << error;
  EXPECT_EQ(older->devices.size(), 2u) << "an older client's upload: no devices without driver";
  EXPECT_TRUE(older->devices[0].has_driver);
  // A body without the Arch field leaves the machine fields empty instead of failing.
  EXPECT_EQ(older->machine.architecture, "");
}

// label names the test case through test::LabelName; error is a substring the parser's message
// must contain.
struct BadBody {
  const char* label;
  std::string body;
  std::string error;
};

class UploadBodyErrors : public testing::TestWithParam<BadBody> {};

TEST_P(UploadBodyErrors, AreRefusedWithAReason) {
  std::string error;
  EXPECT_FALSE(ParseUploadBody(GetParam().body, error));
  // Only a substring is required, so the message may add context such as the field name.
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

// A count of -1 means no devices of that kind. It passes the count check, so those cases fail on
// their own check instead. The limits tested are 64 IDs per list, 200 bytes per ID and
// kMaxBodyBytes for the whole body. A 20-digit count fails as a bad count, and a nine-digit entry
// number fails as too many devices.
INSTANTIATE_TEST_SUITE_P(
    Cases, UploadBodyErrors,
    testing::Values(BadBody{"empty", "", "no DriverCount"}, BadBody{"junk", "hello world", "no DriverCount"},
                    BadBody{"bad count", "&DriverCount=two&OS=.", "bad DriverCount"},
                    BadBody{"negative count", "&DriverCount=-2&OS=.", "bad DriverCount"},
                    BadBody{"huge count", "&DriverCount=99999999999999999999&OS=.", "bad DriverCount"},
                    BadBody{"entry past count", "DPRD0=a&DPRD1=b&DriverCount=0&OS=.", "beyond DriverCount"},
                    BadBody{"missing entries", "DPRD0=a&DriverCount=3&OS=.", "does not match"},
                    BadBody{"huge entry number", "DPRD999999999=a&DriverCount=0&OS=.", "too many devices"},
                    BadBody{"too many IDs", "&DriverCount=-1&OS=.&NHID0=" + IdList(65, 10) + "&NoDriverCount=0",
                            "NHID0: more than 64 IDs"},
                    BadBody{"too long an ID", "DHID0=" + IdList(2, 201) + "&DriverCount=0&OS=.",
                            "DHID0: an ID longer than 200 bytes"},
                    BadBody{"devices without driver and no count", "&DriverCount=-1&OS=.&NPRD0=x", "no NoDriverCount"},
                    BadBody{"devices without driver past their count", "&DriverCount=-1&OS=.&NPRD1=x&NoDriverCount=0",
                            "beyond NoDriverCount"},
                    BadBody{"too large", std::string(kMaxBodyBytes + 1, 'a'), "too large"}),
    test::LabelName{});

// Names, makers and the GUID must come out as entities: < > & " and ' all escaped, with no raw tag
// left in the page.
TEST(Pages, EscapeWhatASubmissionHolds) {
  UploadedDevice device;
  device.name = "<script>alert('x')</script>";
  device.maker = "A & B \"quoted\"";
  Results results;
  results.guid = "{G}<b>";
  results.devices.push_back({device, {}});
  const std::string page = ResultsPage(results);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("A &amp; B &quot;quoted&quot;"), std::string::npos);
  EXPECT_EQ(page.find("<b>"), std::string::npos);
}

}  // namespace
}  // namespace vantrel::service
