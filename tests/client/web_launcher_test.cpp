#include "client/web_launcher.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

struct AddressCase {
  const char* given;
  const char* opened;
};

class OpenWebPageTest : public testing::TestWithParam<AddressCase> {};

TEST_P(OpenWebPageTest, PrefixesWhatDoesNotStartWithHttp) {
  std::string seen;
  const bool accepted = OpenWebPage(GetParam().given, [&seen](const std::string& url) {
    seen = url;
    return true;
  });
  EXPECT_TRUE(accepted);
  EXPECT_EQ(seen, GetParam().opened);
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenWebPageTest,
                         testing::Values(AddressCase{"http://example.com/a", "http://example.com/a"},
                                         AddressCase{"HTTPS://example.com", "HTTPS://example.com"},
                                         AddressCase{"example.com/x", "http://example.com/x"},
                                         AddressCase{"example.com/http", "http://example.com/http"},
                                         AddressCase{"", "http://"},
                                         AddressCase{"ftp://host", "http://ftp://host"},
                                         AddressCase{"httpfoo", "httpfoo"}));

TEST(OpenWebPage, RefusedLaunchGivesFalse) {
  EXPECT_FALSE(OpenWebPage("example.com", [](const std::string&) { return false; }));
}

}  // namespace
}  // namespace vantrel
