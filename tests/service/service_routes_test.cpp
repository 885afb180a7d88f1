/*
 * Tests the service's HTTP routes end to end over loopback on each database backend. These cover
 * uploads, the results page and results.json, the status codes of bad requests, and what the
 * submission store keeps and removes. Other tests check how uploaded text is normalised and
 * bounded the same way on both backends. Separate plain tests cover the Host-name check, the
 * per-address limiter for new installs, and the form of a new GUID. ServiceFixture::SetUp builds
 * pool, store, routes, table and server in that order, and the tests reach them through Client and
 * Stored.
 */
#include "http/service_limits.h"
#include "model/random_id.h"
#include "routes/service_routes.h"

#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "web/web_server.h"

#include "end_to_end/raw_peer.h"
#include "service/test_database.h"

namespace vantrel::service {
namespace {

constexpr const char* kContentType = "application/x-www-form-urlencoded; charset=UTF-8";
// The name "Nic <b>" checks HTML escaping. The empty guid= asks for a new install, and tests
// replace it by searching for "guid=".
const std::string kBody =
    "DPRD0=Nic+<b>&DC0=Maker&DV0=8086&DP0=100E&DVR0=1.0&DD0=1-1-2020&DCLS0=NET&DF0=Network+adapters&DT0=PCI"
    "&DriverCount=0&OS=6.1.7601&z-index=&guid=&AppVersion=5.3.0.0&login=false&username=&password=";

// The real routes on a free 127.0.0.1 port with a fresh database on each backend.
struct ServiceFixture : test::BackendTest {
  std::unique_ptr<SessionPool> pool;
  std::optional<SubmissionStore> database;
  std::optional<ServiceRoutes> routes;
  RouteTable table;
  std::optional<WebServer> server;
  // Read once in SetUp from the listener that port 0 bound.
  int port = 0;

  void SetUp() override {
    BackendTest::SetUp();
    if (IsSkipped()) return;
    pool = database_->OpenPool();
    database.emplace(*pool);
    routes.emplace(*database);
    routes->Install(table);
    server.emplace(table, WebServerOptions{{{"127.0.0.1", 0, false}}});
    port = server->Listeners().front().port;
  }
  httplib::Client Client() {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    return client;
  }
  // The install GUID an upload of `body` was stored under; empty when it was not.
  std::string Stored(const std::string& body) {
    // A body that is refused still returns, as an empty string, after recording a failure.
    const auto answer = Client().Post("/VantrelCatch.asp", body, kContentType);
    const bool stored = answer && answer->status == 200;
    EXPECT_TRUE(stored) << (answer ? answer->body : "no answer");
    return stored ? answer->body : std::string();
  }
};

TEST_P(ServiceFixture, UploadGivesAGuidWhoseResultsListTheDevices) {
  auto client = Client();
  const auto first = client.Post("/VantrelCatch.asp", kBody, kContentType);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  const std::string guid = first->body;
  // 38 characters: a 36-character GUID inside braces.
  EXPECT_EQ(guid.size(), 38u);
  EXPECT_TRUE(guid.starts_with("{") && guid.ends_with("}"));

  std::string second_body = kBody;
  // Replaces the 5 characters "guid=" with the same key followed by the known GUID.
  second_body.replace(second_body.find("guid="), 5, "guid=" + guid);
  const auto second = client.Post("/VantrelCatch.asp", second_body, kContentType);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, guid) << "a known GUID is answered with itself";
  // Both uploads are stored, as two submissions of one install.
  EXPECT_EQ(database->SubmissionCount(), 2);

  const auto page = client.Get(("/UserCatch.asp?guid=" + guid + "&AppVersion=5.3.0.0&z-index=1").c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The name is HTML-escaped, and vendor and product are shown as bus and IDs.
  EXPECT_NE(page->body.find("<th scope=\"row\">Nic &lt;b&gt;<br><span class=\"detail\">Network adapters · PCI 8086:100E · "
                            "Maker</span></th>"),
            std::string::npos);
}

TEST_P(ServiceFixture, BadRequestsLeaveTheDatabaseAsItWas) {
  auto client = Client();
  ASSERT_EQ(client.Post("/VantrelCatch.asp", kBody, kContentType)->status, 200);
  EXPECT_EQ(client.Post("/VantrelCatch.asp", "nonsense", kContentType)->status, 400);
  // A body 10 bytes over kMaxBodyBytes is refused with 413.
  const auto oversized = client.Post("/VantrelCatch.asp", std::string(kMaxBodyBytes + 10, 'x'), kContentType);
  ASSERT_TRUE(oversized);
  EXPECT_EQ(oversized->status, 413);
  // Only the first, valid upload was stored.
  EXPECT_EQ(database->SubmissionCount(), 1);
  EXPECT_EQ(client.Get("/UserCatch.asp?guid=%7Bnope%7D")->status, 404);
  EXPECT_EQ(client.Get("/Elsewhere.asp")->status, 404);
  // The results page accepts only GET, so a POST gets 405.
  EXPECT_EQ(client.Post("/UserCatch.asp", kBody, kContentType)->status, 405);
}

// An install the service no longer knows (its database replaced, a damaged
// setting) starts afresh, so the client is never stuck.
TEST_P(ServiceFixture, UnknownGuidBecomesANewInstall) {
  auto client = Client();
  // A well-formed GUID the service does not know and a string that is not a GUID at all are each
  // answered with a new 38-character GUID.
  for (const std::string guid : {"{00000000-0000-0000-0000-000000000000}", "'); DROP TABLE devices; --"}) {
    std::string body = kBody;
    body.replace(body.find("guid="), 5, "guid=" + guid);
    const auto answer = client.Post("/VantrelCatch.asp", body, kContentType);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_NE(answer->body, guid);
    EXPECT_EQ(answer->body.size(), 38u) << "a new GUID";
  }
  EXPECT_EQ(database->SubmissionCount(), 2);
}

TEST_P(ServiceFixture, JoinAndPasswordPages) {
  auto client = Client();
  const auto join = client.Get("/Join.asp");
  ASSERT_TRUE(join);
  EXPECT_EQ(join->status, 200);
  EXPECT_NE(join->body.find("Become a member"), std::string::npos);
  EXPECT_EQ(client.Get("/Password.asp")->status, 200);
}

TEST_P(ServiceFixture, WithoutACatalogueNothingIsJudged) {
  auto client = Client();
  const auto upload = client.Post("/VantrelCatch.asp", kBody, kContentType);
  ASSERT_TRUE(upload);
  const auto json = client.Get(("/results.json?guid=" + upload->body).c_str());
  ASSERT_TRUE(json);
  EXPECT_EQ(json->status, 200);
  EXPECT_EQ(json->get_header_value("Content-Type"), "application/json; charset=utf-8");
  // Without a catalogue every device is "not-in-catalogue", and "best" is null.
  EXPECT_NE(json->body.find(R"("status":"not-in-catalogue")"), std::string::npos) << json->body;
  EXPECT_NE(json->body.find(R"("best":null)"), std::string::npos);
  const auto page = client.Get(("/UserCatch.asp?guid=" + upload->body).c_str());
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("No driver catalogue is loaded"), std::string::npos);
  EXPECT_EQ(client.Get("/results.json?guid=%7Bnope%7D")->status, 404);
}

// What Windows knows of each device comes back in results.json; an upload
// without it (an older client's) shows it unknown, and a list past its bounds
// is refused whole.
TEST_P(ServiceFixture, ResultsShowTheListsAndTheInstalledDriver) {
  auto client = Client();
  // The first device sends hardware, compatible and matching IDs, INF and provider. The second is
  // a device without a driver (the N fields), listing hardware IDs only.
  const std::string guid = Stored(kBody + "&DHID0=PCI%5CVEN_8086%26DEV_100E%26SUBSYS_001E8086%0APCI%5CVEN_8086%26DEV_100E"
                                          "&DCID0=PCI%5CCC_0200&DMID0=pci%5Cven_8086%26dev_100e&DINF0=net.inf&DPN0=Intel"
                                          "&NPRD0=Unknown&NV0=0E0F&NP0=0003&NT0=USB&NHID0=USB%5CVID_0E0F%26PID_0003"
                                          "&NoDriverCount=0&Arch=AMD64&OSMajor=10&OSMinor=0");
  const auto json = nlohmann::json::parse(client.Get("/results.json?guid=" + guid)->body);
  ASSERT_EQ(json["devices"].size(), 2u);
  const auto& nic = json["devices"][0];
  EXPECT_EQ(nic["hardwareIds"], nlohmann::json({"PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086", "PCI\\VEN_8086&DEV_100E"}));
  EXPECT_EQ(nic["compatibleIds"], nlohmann::json({"PCI\\CC_0200"}));
  // The installed driver is built from the DMID, DINF and DPN fields.
  EXPECT_EQ(nic["installed"], nlohmann::json({{"matchingId", "pci\\ven_8086&dev_100e"}, {"inf", "net.inf"}, {"provider", "Intel"}}));
  EXPECT_EQ(nic["hasDriver"], true);
  const auto& unknown = json["devices"][1];
  EXPECT_EQ(unknown["hasDriver"], false);
  EXPECT_EQ(unknown["installed"], nullptr);
  EXPECT_EQ(unknown["hardwareIds"], nlohmann::json({"USB\\VID_0E0F&PID_0003"}));

  const auto older = nlohmann::json::parse(client.Get("/results.json?guid=" + Stored(kBody))->body);
  ASSERT_EQ(older["devices"].size(), 1u);
  EXPECT_EQ(older["devices"][0]["installed"], nullptr);
  EXPECT_EQ(older["devices"][0]["hardwareIds"], nlohmann::json::array());

  std::string too_many = kBody + "&DHID0=";
  // 65 IDs in one list exceed the bound, so the whole upload is refused.
  for (int i = 0; i < 65; ++i) too_many += "PCI%5CVEN_8086%0A";
  const auto refused = client.Post("/VantrelCatch.asp", too_many, kContentType);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 400);
  // The count is the two Stored uploads above.
  EXPECT_EQ(database->SubmissionCount(), 2) << "nothing of the refused upload is stored";
}

TEST_P(ServiceFixture, AnInstallKeepsItsLastSubmissionsWithAllTheirDevices) {
  // A second store on the same pool keeps three submissions per install.
  SubmissionStore keeping_three(*pool, 3);
  Upload upload;
  for (int i = 0; i < 250; ++i) {  // more than one statement's worth
    UploadedDevice device;
    device.name = "device " + std::to_string(i);
    device.bus = "PCI";
    upload.devices.push_back(device);
  }
  const std::string guid = NewGuid();
  for (int run = 1; run <= 5; ++run) {
    upload.os = "10.0." + std::to_string(run);
    // Only the first run is flagged as a new install; every run has a different OS string.
    keeping_three.StoreSubmission(guid, run == 1, upload);
  }
  keeping_three.StoreSubmission(NewGuid(), true, upload);  // another install keeps its own
  // Five runs keep their last three, and the other install keeps its one: 4 in all.
  EXPECT_EQ(keeping_three.SubmissionCount(), 3 + 1);
  const auto last = keeping_three.LastSubmission(guid);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->os, "10.0.5");
  ASSERT_EQ(last->devices.size(), 250u);
  EXPECT_EQ(last->devices[249].name, "device 249") << "in upload order";
  const auto lease = pool->Acquire();
  // 4 submissions × 250 devices = 1000 rows, so the devices of the two dropped runs were deleted.
  EXPECT_EQ(lease->Query("SELECT COUNT(*) FROM devices").Integer(0, 0), 4 * 250) << "older devices go with their submission";
}

// What each backend stores for bytes that are not UTF-8 text: the same
// replacement characters on both, decided before the database sees them.
TEST_P(ServiceFixture, EveryBackendStoresTheSameTextForTheSameBytes) {
  std::string e_acute_1100;
  for (int i = 0; i < 1100; ++i) e_acute_1100 += "%C3%A9";
  std::string e_acute_512;
  // 512 two-byte characters make 1024 bytes. The 1100 uploaded characters are cut there, on a
  // whole character.
  for (int i = 0; i < 512; ++i) e_acute_512 += "\xC3\xA9";
  const struct {
    const char* label;
    std::string uploaded;  // form-encoded
    std::string stored;
  } cases[] = {
      {"a NUL", "a%00b", "a\xEF\xBF\xBD" "b"},
      {"bytes that are not UTF-8", "%FF%FEx", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"a sequence cut short", "x%C3", "x\xEF\xBF\xBD"},
      {"a name past 1 KiB, cut on a character", e_acute_1100, e_acute_512},
  };
  auto client = Client();
  for (const auto& row : cases) {
    SCOPED_TRACE(row.label);
    std::string body = kBody;
    // Replaces the 7 characters "Nic+<b>" with the case's encoded name.
    body.replace(body.find("Nic+<b>"), 7, row.uploaded);
    const std::string guid = Stored(body);
    const auto json = client.Get("/results.json?guid=" + guid);
    ASSERT_TRUE(json);
    ASSERT_EQ(json->status, 200);
    EXPECT_EQ(nlohmann::json::parse(json->body)["devices"][0]["name"], row.stored);
  }
  std::string body = kBody;
  // A GUID made of invalid bytes counts as unknown, so a new install begins.
  body.replace(body.find("guid="), 5, "guid=%FF%00");
  EXPECT_EQ(Stored(body).size(), 38u) << "an unknown install, which starts afresh";
  // Lookups with such GUIDs find nothing and give 404.
  for (const char* page : {"/results.json?guid=%FF", "/UserCatch.asp?guid=%FF%00", "/UserCatch.asp?guid=a%00b"}) {
    EXPECT_EQ(client.Get(page)->status, 404) << page;
  }
}

// Each quote of a name is six bytes on the page: an upload of nothing but
// quotes must not make a page, or its JSON, of tens of MB.
TEST_P(ServiceFixture, AnUploadOfQuotesGivesABoundedPage) {
  constexpr int kDevices = 2000;
  std::string quotes;
  // Each %22 decodes to one quote, so every name is 1200 quotes, which is longer than
  // kMaxUploadedText.
  for (int i = 0; i < 1200; ++i) quotes += "%22";
  std::string body;
  for (int d = 0; d < kDevices; ++d) {
    const std::string n = std::to_string(d);
    body += "DPRD" + n + "=" + quotes + "&DV" + n + "=8086&DP" + n + "=100E&DT" + n + "=PCI&";
  }
  // DriverCount is the last device index, 1999.
  body += "DriverCount=" + std::to_string(kDevices - 1) + "&OS=10.0.19045&guid=";
  ASSERT_LT(body.size(), kMaxBodyBytes);
  const std::string guid = Stored(body);
  auto client = Client();
  const auto page = client.Get("/UserCatch.asp?guid=" + guid);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The page may pass kMaxListedBytes only by 64 KiB of surrounding markup.
  EXPECT_LT(page->body.size(), kMaxListedBytes + (64 << 10));
  EXPECT_NE(page->body.find("more devices are not listed"), std::string::npos);

  const auto json = client.Get("/results.json?guid=" + guid);
  ASSERT_TRUE(json);
  EXPECT_LT(json->body.size(), kMaxListedBytes + (64 << 10));
  const auto document = nlohmann::json::parse(json->body);
  EXPECT_GT(document["omitted"].get<int>(), 0);
  // Every device is either listed or counted in "omitted": together 2000.
  EXPECT_EQ(document["devices"].size() + document["omitted"].get<std::size_t>(), static_cast<std::size_t>(kDevices));
  // The stored name is cut to kMaxUploadedText quotes.
  EXPECT_EQ(document["devices"][0]["name"].get<std::string>(), std::string(kMaxUploadedText, '"'));
}

// A balancer asks by the service's address, whatever names browsers use.
TEST_P(ServiceFixture, HealthIsAnsweredForAnyHost) {
  // The health route answers under an address Host, with or without a port.
  for (const char* host : {"127.0.0.1", "10.0.0.11:8080"}) {
    test::Peer peer(port);
    peer.Send("GET /healthz HTTP/1.1\r\nHost: " + std::string(host) + "\r\nConnection: close\r\n\r\n");
    const std::string answer = peer.ReadAll(std::chrono::seconds(5));
    EXPECT_EQ(test::StatusOf(answer), 200) << host;
    EXPECT_TRUE(answer.ends_with("\r\n\r\nok\n")) << answer;
  }
  test::Peer peer(port);
  peer.Send("GET /Join.asp HTTP/1.1\r\nHost: 10.0.0.11:8080\r\nConnection: close\r\n\r\n");
  // Under a Host that is not the server's, pages other than the health route get 421.
  EXPECT_EQ(test::StatusOf(peer.ReadAll(std::chrono::seconds(5))), 421) << "other pages keep the Host check";
}

VANTREL_ON_BOTH_BACKENDS(ServiceFixture);

// The names given replace none of the loopback names: a check from the
// machine itself is served, a page of another name is not.
TEST(ServerNames, LoopbackNamesAreServedBesideTheNamesGiven) {
  RouteTable table;
  HttpResponse page;
  page.Set(200, "page\n", "text/plain");
  table.GetFixed("/page", page);
  WebServerOptions options{{{"127.0.0.1", 0, false}}};
  // The given name is added beside the loopback names, which are still served.
  options.server_names = {"drivers.example.org"};
  const WebServer server(table, options);
  const struct {
    const char* host;
    int status;
  } cases[] = {{"drivers.example.org", 200}, {"DRIVERS.example.org:443", 200}, {"localhost:8080", 200},
               {"127.0.0.1", 200},           {"[::1]:8080", 200},             {"attacker.example", 421},
               {"localhost.attacker.example", 421}, {"127.0.0.1.attacker.example", 421}};
  for (const auto& row : cases) {
    test::Peer peer(server.Listeners().front().port);
    peer.Send("GET /page HTTP/1.1\r\nHost: " + std::string(row.host) + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(test::StatusOf(peer.ReadAll(std::chrono::seconds(5))), row.status) << row.host;
  }
}

TEST(NewInstallLimiter, AllowsABurstOfAnHoursWorthThenRefillsEvenly) {
  // Two new installs per hour for each address, so one allowance comes back every 1800 s. Take
  // returns the wait, or zero when it is allowed.
  NewInstallLimiter limiter(2);
  const auto start = NewInstallLimiter::Clock::time_point();
  using std::chrono::minutes;
  using std::chrono::seconds;
  EXPECT_EQ(limiter.Take("192.0.2.1", start), seconds(0));
  EXPECT_EQ(limiter.Take("192.0.2.1", start), seconds(0));
  EXPECT_EQ(limiter.Take("192.0.2.1", start), seconds(1800)) << "half an hour to the next";
  EXPECT_EQ(limiter.Take("192.0.2.2", start), seconds(0)) << "each address its own";
  // After 29 minutes, 60 s remain until the next allowance comes back.
  EXPECT_EQ(limiter.Take("192.0.2.1", start + minutes(29)), seconds(60));
  EXPECT_EQ(limiter.Take("192.0.2.1", start + minutes(30)), seconds(0));
  // At 30 minutes one allowance has come back and is spent, so the wait is 1800 s again.
  EXPECT_EQ(limiter.Take("192.0.2.1", start + minutes(30)), seconds(1800));
}

TEST(NewGuid, HasTheRegistryForm) {
  const std::string guid = NewGuid();
  ASSERT_EQ(guid.size(), 38u);
  // Dashes follow the brace and 8, 4, 4 and 4 digits.
  for (const std::size_t dash : {9u, 14u, 19u, 24u}) EXPECT_EQ(guid[dash], '-');
  EXPECT_NE(NewGuid(), guid);
}

}  // namespace
}  // namespace vantrel::service
