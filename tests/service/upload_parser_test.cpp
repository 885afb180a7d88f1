#include "http/service_limits.h"
#include "model/upload_parser.h"

#include <gtest/gtest.h>

#include "routes/pages.h"
#include "test_names.h"

namespace vantrel::service {
namespace {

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
  EXPECT_EQ(upload->devices[1].name, "USB Receiver&DPRD0=Spoofed");
}

struct BadBody {
  const char* label;
  std::string body;
  std::string error;
};

class UploadBodyErrors : public testing::TestWithParam<BadBody> {};

TEST_P(UploadBodyErrors, AreRefusedWithAReason) {
  std::string error;
  EXPECT_FALSE(ParseUploadBody(GetParam().body, error));
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadBodyErrors,
    testing::Values(BadBody{"empty", "", "no DriverCount"}, BadBody{"junk", "hello world", "no DriverCount"},
                    BadBody{"bad count", "&DriverCount=two&OS=.", "bad DriverCount"},
                    BadBody{"negative count", "&DriverCount=-2&OS=.", "bad DriverCount"},
                    BadBody{"huge count", "&DriverCount=99999999999999999999&OS=.", "bad DriverCount"},
                    BadBody{"entry past count", "DPRD0=a&DPRD1=b&DriverCount=0&OS=.", "beyond DriverCount"},
                    BadBody{"missing entries", "DPRD0=a&DriverCount=3&OS=.", "does not match"},
                    BadBody{"huge entry number", "DPRD999999999=a&DriverCount=0&OS=.", "too many devices"},
                    BadBody{"too large", std::string(kMaxBodyBytes + 1, 'a'), "too large"}),
    test::LabelName{});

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
