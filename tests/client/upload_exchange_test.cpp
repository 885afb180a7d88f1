// The answer rules, once for every front end, over a transport the test drives.

#include "client/upload_exchange.h"

#include <gtest/gtest.h>

#include "client/fakes.h"
#include "client/install_guid.h"
#include "client/site_address.h"

namespace vantrel {
namespace {

// A braced GUID of 38 characters, used here as the service's answer.
constexpr const char* kGuid = "{11111111-2222-3333-4444-555555555555}";

// Settings live in the stored map through MemorySettingsStore with ReversingProtection. The
// callbacks record failure messages, pumps, opened addresses and finished results, and the opener
// reports success. The first site is plain http on loopback; the second is https.
struct RulesFixture : testing::Test {
  std::map<std::string, std::string> stored;
  SavedSettings settings{std::make_unique<test::MemorySettingsStore>(stored),
                         std::make_unique<test::ReversingProtection>()};
  test::ScriptedTransport transport;
  std::string install_guid;
  std::vector<std::string> failures;
  std::vector<std::string> opened;
  std::vector<bool> finished;
  int pumps = 0;
  // The exchange writes the GUID it accepts into install_guid.
  UploadExchange exchange{settings,
                          {"http://127.0.0.1:8080", "https://secure.test"},
                          transport,
                          {[this](std::string_view m) { failures.emplace_back(m); }, [this] { ++pumps; },
                           [this](const std::string& url) {
                             opened.push_back(url);
                             return true;
                           },
                           [this](bool completed) { finished.push_back(completed); }},
                          install_guid};
};

// With no saved GUID the guid field stays empty, and the member's login goes over plain http to
// loopback, which the site check allows.
TEST_F(RulesFixture, TheRequestIsTheUploadPostWithItsBody) {
  exchange.TransmitHardwareList({"DPRD0=A&DriverCount=0&OS=6.1.7601"}, {true, "me too", "p&w"});
  ASSERT_EQ(transport.requests.size(), 1u);
  const UploadRequest& request = transport.requests[0];
  EXPECT_EQ(request.url, "http://127.0.0.1:8080/VantrelCatch.asp");
  EXPECT_EQ(request.content_type, "application/x-www-form-urlencoded; charset=UTF-8");
  EXPECT_EQ(request.body,
            "DPRD0=A&DriverCount=0&OS=6.1.7601&z-index=&guid=&AppVersion=5.3.0.0&login=true&username=me+too"
            "&password=p%26w");
  EXPECT_EQ(request.answer_limit, kMaxAnswerBytes);
  EXPECT_EQ(stored["UN"], "me too");
  EXPECT_EQ(stored["PWD"], "reversed:" + std::string("dyZw")) << "Base64 of the protected bytes \"w&p\"";
}

TEST_F(RulesFixture, ACompletedAnswerIsReadInPiecesWithAPumpBeforeEach) {
  exchange.TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
  // The answer is 1024 + 38 + 1500 = 2562 bytes, read as chunks of 1024, 1024 and 514, then an
  // empty one that ends the read. The whitespace around the GUID is dropped before the GUID is
  // kept, and the results page opens on the first site.
  transport.Answer(200, std::string(1024, ' ') + kGuid + std::string(1500, '\n'));
  EXPECT_EQ(transport.chunk_calls, 4) << "1024 + 1024 + the rest + the empty end";
  EXPECT_EQ(pumps, 4);
  EXPECT_EQ(install_guid, kGuid);
  EXPECT_EQ(stored["GUID"], kGuid);
  EXPECT_EQ(opened, std::vector<std::string>{std::string("http://127.0.0.1:8080/UserCatch.asp?guid=") + kGuid +
                                             "&AppVersion=5.3.0.0&z-index=1"});
  EXPECT_EQ(finished, std::vector<bool>{true});
}

struct FailedCase {
  const char* label;
  int status;
  std::string answer;
  bool network_error;
};

void PrintTo(const FailedCase& c, std::ostream* out) { *out << c.label; }

class FailedAnswers : public RulesFixture, public testing::WithParamInterface<FailedCase> {};

TEST_P(FailedAnswers, KeepTheGuidAndShowTheMessage) {
  // install_guid starts empty and the GUID is stored only after the exchange was built. The last
  // checks therefore show that the saved value is read during the run, and that a failure leaves
  // both copies as they were.
  stored["GUID"] = kGuid;
  exchange.TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
  if (GetParam().network_error) {
    transport.Fail();
  } else {
    transport.Answer(GetParam().status, GetParam().answer);
  }
  EXPECT_EQ(failures, std::vector<std::string>{"Transmission Failed. Please Run Vantrel Again."});
  EXPECT_EQ(stored["GUID"], kGuid);
  EXPECT_EQ(install_guid, kGuid);
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(finished, std::vector<bool>{false});
  EXPECT_GE(transport.cancels, 2) << "cancelled after the message, as after every failure";
}

// The 500 and 302 answers carry a GUID-shaped body, so the status alone must refuse them; the
// too-long body is one byte over kMaxAnswerBytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedAnswers,
    testing::Values(FailedCase{"network_error", 0, "", true}, FailedCase{"server_error", 500, "{ABCD}", false},
                    FailedCase{"redirect", 302, "{ABCD}", false}, FailedCase{"not_found", 404, "", false},
                    FailedCase{"too_long", 200, std::string(kMaxAnswerBytes + 1, 'A'), false},
                    FailedCase{"not_a_guid", 200, "<html>login</html>", false},
                    FailedCase{"guid_then_a_parameter", 200, "{ABCD}&x=1", false},
                    FailedCase{"inner_line_break", 200, "{AB\r\nCD}", false}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

struct GuidCase {
  const char* answer;
  const char* kept;  // nullptr: refused
};

// Surrounding whitespace is trimmed, and an empty answer is kept as empty. Braces must come as a
// pair around something, and only hex digits and dashes may sit inside; 64 characters is the
// longest accepted.
TEST(PlausibleInstallGuid, HexDashesAndBracesOnly) {
  for (const GuidCase& c : {GuidCase{"", ""}, GuidCase{" \r\n", ""}, GuidCase{"{ABCD}", "{ABCD}"},
                            GuidCase{"abcd-0123", "abcd-0123"}, GuidCase{"\t{ABCD}\r\n", "{ABCD}"},
                            GuidCase{"{}", nullptr}, GuidCase{"{ABCD", nullptr}, GuidCase{"ABCD}", nullptr},
                            GuidCase{"{AB CD}", nullptr}, GuidCase{"G", nullptr}, GuidCase{"javascript:x", nullptr}}) {
    const auto kept = PlausibleInstallGuid(c.answer);
    if (c.kept == nullptr) {
      EXPECT_FALSE(kept) << c.answer;
    } else {
      EXPECT_EQ(kept, std::optional<std::string>(c.kept)) << c.answer;
    }
  }
  EXPECT_TRUE(PlausibleInstallGuid(std::string(64, 'a')));
  EXPECT_FALSE(PlausibleInstallGuid(std::string(65, 'a')));
}

// ScriptedTransport keeps only the last events, so the one Answer reaches the second request;
// finished holding a single true shows the first request was not reported.
TEST_F(RulesFixture, ANewRunCancelsThePendingOne) {
  exchange.TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
  exchange.TransmitHardwareList({"&DriverCount=-1&OS=."}, {});
  EXPECT_EQ(transport.requests.size(), 2u);
  EXPECT_GE(transport.cancels, 2);
  transport.Answer(200, kGuid);
  EXPECT_EQ(finished, std::vector<bool>{true}) << "only the second request reports";
}

struct SiteCase {
  const char* site;
  bool safe;
};

TEST(SiteAddress, CredentialsGoOnlyOverHttpsOrToThisMachine) {
  for (const SiteCase& c : {SiteCase{"https://service.test", true}, SiteCase{"HTTPS://Service.Test:8443/x", true},
                            SiteCase{"http://127.0.0.1:8080", true}, SiteCase{"http://127.1.2.3", true},
                            SiteCase{"http://localhost:8080", true}, SiteCase{"http://[::1]:8080/", true},
                            SiteCase{"http://service.test", false}, SiteCase{"http://127.0.0.1.evil.test", false},
                            SiteCase{"http://user@127.0.0.1.evil.test:80", false},
                            SiteCase{"http://evil.test#@127.0.0.1", false}, SiteCase{"service.test", false}}) {
    EXPECT_EQ(SiteAddress::Parse(c.site).CarriesCredentialsSafely(), c.safe) << c.site;
  }
}

TEST_F(RulesFixture, ANonMemberUploadGoesAnywhere) {
  // No callbacks are given here, and the sites are plain http, then https. With login false the
  // upload goes out; with login true nothing is sent.
  UploadExchange elsewhere(settings, {"http://service.test", "https://service.test"}, transport, {}, install_guid);
  elsewhere.TransmitHardwareList({"&DriverCount=-1&OS=."}, {false, "", ""});
  EXPECT_EQ(transport.requests.size(), 1u);
  elsewhere.TransmitHardwareList({"&DriverCount=-1&OS=."}, {true, "me", "secret"});
  EXPECT_EQ(transport.requests.size(), 1u) << "a member's upload is not sent in the clear";
}

}  // namespace
}  // namespace vantrel
