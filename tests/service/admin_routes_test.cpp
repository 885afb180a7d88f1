// The administrator's pages on the real web server at 127.0.0.1: who is let
// in, and the reports in each format.
#include "routes/admin_routes.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "routes/report_formats.h"
#include "service/test_fleet.h"
#include "web/connection_guard.h"
#include "web/web_server.h"

namespace vantrel::service {
namespace {

// One line of RFC 4180 CSV, quoted fields and all, from `text` at `at`; moves `at` past it.
std::vector<std::string> CsvRecord(const std::string& text, std::size_t& at) {
  // A record starts with one empty field, so an empty line still yields one field.
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (quoted) {
      // Inside quotes, a doubled quote is one literal quote and its second half is skipped.
      if (c == '"' && at + 1 < text.size() && text[at + 1] == '"') fields.back() += '"', ++at;
      else if (c == '"') quoted = false;
      else fields.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
      // Stepping past both characters and breaking skips the loop's ++at, leaving at on the next
      // record's first character.
      at += 2;
      break;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Each CsvRecord call moves at forward at least one character, so the loop ends, and a final CR LF
// adds no empty record.
std::vector<std::vector<std::string>> CsvRecords(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  for (std::size_t at = 0; at < text.size();) records.push_back(CsvRecord(text, at));
  return records;
}

class AdminPages : public FleetFixture {
 protected:
  void SetUp() override {
    FleetFixture::SetUp();
    // A skipped base fixture leaves the server unbuilt, so nothing further is set up.
    if (IsSkipped()) return;
    UploadFleet();
    login_.emplace(std::vector<AdminUser>{Alice(), Bob()});
    admin_.emplace(*reports_, *login_);
    admin_->Install(table_);
    // Built after Install, so the server starts with every admin route already in table_.
    server_.emplace(table_, WebServerOptions{{{"127.0.0.1", 0, false}}});
  }

  // Splits an AdminUserLine at its first colon: the name before it, the hash after.
  static AdminUser AdminUserFromLine(const std::string& line) {
    return {line.substr(0, line.find(':')), line.substr(line.find(':') + 1)};
  }
  // Hashed once for the whole suite: each Argon2 hash costs 64 MiB and a tenth of a second.
  static AdminUser Alice() {
    static const AdminUser alice = AdminUserFromLine(AdminUserLine("alice", "correct horse"));
    return alice;
  }
  static AdminUser Bob() {
    static const AdminUser bob = AdminUserFromLine(AdminUserLine("bob", "battery staple"));
    return bob;
  }

  // A new client per request, so no request reuses another's connection; 5 s to connect and 30 s
  // to read.
  httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client client("127.0.0.1", server_->Listeners().front().port);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    return client.Get(path, headers);
  }
  httplib::Result AsAlice(const std::string& path, httplib::Headers headers = {}) {
    headers.insert(httplib::make_basic_authentication_header("alice", "correct horse"));
    return Get(path, headers);
  }

  std::optional<AdminLogin> login_;
  std::optional<AdminRoutes> admin_;
  RouteTable table_;
  std::optional<WebServer> server_;
};

// Ordered steps: no credentials ask for Basic login without leaking a report, malformed headers
// are refused with a reason, alice gets in uncached, and then bob's wrong password makes even his
// right one wait with 429 and Retry-After 1, while alice's login, already checked, still passes.
TEST_P(AdminPages, LetInOnlyAnAdministratorWithTheRightPassword) {
  const auto none = Get("/admin/gaps");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 401);
  EXPECT_EQ(none->get_header_value("WWW-Authenticate"), R"(Basic realm="Vantrel administration", charset="UTF-8")");
  EXPECT_EQ(none->body.find("Gadget"), std::string::npos);

  for (const std::string malformed : {"Bearer abc", "Basic", "Basic !!!!", "Basic YWxpY2U=" /* "alice", no colon */}) {
    const auto answer = Get("/admin/gaps", {{"Authorization", malformed}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 401) << malformed;
    EXPECT_NE(answer->body.find("not HTTP Basic credentials"), std::string::npos) << malformed;
  }

  const auto alice = AsAlice("/admin/gaps");
  ASSERT_TRUE(alice);
  EXPECT_EQ(alice->status, 200);
  EXPECT_EQ(alice->get_header_value("Cache-Control"), "no-store");

  // A wrong password, then the same address must wait, even with the right one.
  const auto wrong = Get("/admin/gaps", {httplib::make_basic_authentication_header("bob", "wrong")});
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 401);
  EXPECT_NE(wrong->body.find("Wrong name or password"), std::string::npos);
  const auto unknown_soon = Get("/admin/gaps", {httplib::make_basic_authentication_header("bob", "battery staple")});
  ASSERT_TRUE(unknown_soon);
  EXPECT_EQ(unknown_soon->status, 429);
  EXPECT_EQ(unknown_soon->get_header_value("Retry-After"), "1");
  EXPECT_EQ(AsAlice("/admin/gaps")->status, 200) << "a login already checked is remembered, and not held up";
}

// Replacing the user list drops alice at once even though her login was already remembered, and
// admits bob.
TEST_P(AdminPages, AReplacedFileTakesEffectAtOnceEvenForALoginRemembered) {
  ASSERT_EQ(AsAlice("/admin/")->status, 200);
  login_->Replace({Bob()});
  const auto bob = Get("/admin/", {httplib::make_basic_authentication_header("bob", "battery staple")});
  ASSERT_TRUE(bob);
  EXPECT_EQ(bob->status, 200);
  const auto alice = AsAlice("/admin/");
  ASSERT_TRUE(alice);
  EXPECT_EQ(alice->status, 401) << "alice was removed";
}

// Calls the handler straight from the route table so the request's peer and confidential flag can
// be set by hand. A plain request from a non-loopback peer gets 403 and no password prompt; marked
// confidential, the same request succeeds and the response names its user.
TEST_P(AdminPages, AreNotServedOverAPlainConnectionFromElsewhere) {
  const PageHandler* serve = table_.FindGet("/admin/gaps");
  ASSERT_NE(serve, nullptr);
  HttpRequest request;
  request.method = "GET";
  request.path = "/admin/gaps";
  request.peer = "192.0.2.9";
  request.headers.emplace_back("Authorization", httplib::make_basic_authentication_header("alice", "correct horse").second);
  HttpResponse response;
  (*serve)(request, response);
  EXPECT_EQ(response.status, 403);
  EXPECT_NE(response.body.find("HTTPS only"), std::string::npos);
  for (const auto& [name, value] : response.headers) EXPECT_NE(name, "WWW-Authenticate") << "no password is asked for";

  request.confidential = true;
  response = {};
  (*serve)(request, response);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.user, "alice");
}

TEST_P(AdminPages, GiveEachReportAsHtmlJsonAndCsv) {
  const auto html = AsAlice("/admin/gaps");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(html->body.find("Gadget, &quot;deluxe&quot;\nedition"), std::string::npos);
  EXPECT_EQ(html->body.find("<script"), std::string::npos);
  EXPECT_EQ(html->body.find("{A}"), std::string::npos) << "never an install's GUID";

  const auto json = AsAlice("/admin/updates?format=json");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->get_header_value("Content-Type"), "application/json; charset=utf-8");
  const auto updates = nlohmann::json::parse(json->body);
  EXPECT_EQ(updates["report"], "updates");
  EXPECT_EQ(updates["total"], 2);
  EXPECT_EQ(updates["rows"][0]["inf"], kNetKvmInf);
  EXPECT_EQ(updates["rows"][0]["installs"], 2);
  EXPECT_EQ(updates["rows"][1]["outranked"], 1);

  // By the Accept header, the best liked of ours first.
  const auto accepted = AsAlice("/admin/gaps", {{"Accept", "text/html;q=0.5, text/csv"}});
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->get_header_value("Content-Type"), "text/csv; charset=utf-8; header=present");
  for (const auto& [accept, type] : std::vector<std::pair<std::string, std::string>>{
           {"application/json; q=0.9, text/csv; q=0.2", "application/json; charset=utf-8"},
           {"*/*", "text/html; charset=utf-8"},
           {"text/csv;q=0, application/xml", "text/html; charset=utf-8"}}) {
    const auto answer = AsAlice("/admin/gaps", {{"Accept", accept}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->get_header_value("Content-Type"), type) << accept;
  }
  const auto records = CsvRecords(accepted->body);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], (std::vector<std::string>{"installs", "devices", "bus", "vendor", "product", "hardwareId",
                                                  "class", "name"}));
  EXPECT_EQ(records[1], (std::vector<std::string>{"2", "3", "USB", "0ABC", "1DEF", kGadgetId, "USB",
                                                  "Gadget, \"deluxe\"\nedition"}))
      << "a name with a comma, quotes and a line end reads back whole";

  for (const char* path : {"/admin/windows?format=csv", "/admin/clients?format=json", "/admin/packages",
                           "/admin/packages?status=unsigned&format=csv", "/admin/", "/admin/?format=json"}) {
    const auto answer = AsAlice(path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << path;
  }
}

// Paging links keep per_page and format: page 1 of a two-row report at one per page links only
// next, page 2 only prev, and the HTML link escapes & as &amp;.
TEST_P(AdminPages, PageThroughAReportWithLinksToTheNext) {
  const auto first = AsAlice("/admin/gaps?per_page=1&format=json");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get_header_value("Link"), "</admin/gaps?page=2&per_page=1&format=json>; rel=\"next\"");
  EXPECT_EQ(first->get_header_value("X-Total-Count"), "2");
  const auto second = AsAlice("/admin/gaps?page=2&per_page=1&format=json");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->get_header_value("Link"), "</admin/gaps?page=1&per_page=1&format=json>; rel=\"prev\"");
  EXPECT_EQ(nlohmann::json::parse(second->body)["rows"][0]["bus"], "PCI");
  const auto page = AsAlice("/admin/gaps?per_page=1");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<a href=\"/admin/gaps?page=2&amp;per_page=1\" rel=\"next\">Next page</a>"), std::string::npos);
}

// Bad parameters give 400 with a message naming the value, an unknown report 404, and CSV of the
// index page 406.
TEST_P(AdminPages, RefuseWhatTheyDoNotKnow) {
  struct Case {
    const char* path;
    int status;
    const char* says;
  };
  for (const Case& c : {Case{"/admin/gaps?per_page=0", 400, "per_page must be a whole number from 1 to 1000, not '0'"},
                        Case{"/admin/gaps?page=x", 400, "page must be a whole number"},
                        Case{"/admin/gaps?format=xml", 400, "format must be html, json or csv, not 'xml'"},
                        Case{"/admin/packages?status=odd", 400, "status must be"},
                        Case{"/admin/guids", 404, "no such report"},
                        Case{"/admin/?format=csv", 406, "no CSV"}}) {
    const auto answer = AsAlice(c.path);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(answer->status, c.status) << c.path;
    EXPECT_NE(answer->body.find(c.says), std::string::npos) << c.path << ": " << answer->body;
  }
}

VANTREL_ON_BOTH_BACKENDS(AdminPages);

// Fields holding a comma, quote, CR or LF are quoted with inner quotes doubled. Text starting with
// =, +, - or @ gets a leading apostrophe, inside the quotes when also quoted, while an integer
// cell is written bare even when negative.
TEST(CsvField, QuotesWhatWouldSplitAFieldAndDisarmsFormulas) {
  struct Case {
    ReportCell cell;
    const char* field;
  };
  for (const Case& c : {Case{std::string("plain"), "plain"}, Case{std::string("a,b"), "\"a,b\""},
                        Case{std::string("say \"hi\""), "\"say \"\"hi\"\"\""}, Case{std::string("two\nlines"), "\"two\nlines\""},
                        Case{std::string("cr\rhere"), "\"cr\rhere\""}, Case{std::string("=HYPERLINK(\"x\")"), "\"'=HYPERLINK(\"\"x\"\")\""},
                        Case{std::string("+1"), "'+1"}, Case{std::string("-1"), "'-1"}, Case{std::string("@cmd"), "'@cmd"},
                        Case{std::string(""), ""}, Case{std::int64_t{-1}, "-1"}, Case{std::int64_t{42}, "42"}}) {
    EXPECT_EQ(CsvField(c.cell), c.field);
  }
}

TEST(AdminUsersFile, NamesTheLineAtFault) {
  test::TempDir dir;
  const auto users = dir.Path() / "users";
  const std::string good = AdminUserLine("alice", "secret");
  struct Case {
    std::string text;
    const char* error;  // empty: read
  };
  for (const Case& c : {Case{"# admins\n\n" + good + "\n", ""},
                        Case{good + "\r\n", ""},
                        Case{"", "names no administrator"},
                        Case{"alice\n", ":1: not NAME:HASH"},
                        Case{"\n" + good + "\n" + good + "\n", ":3: 'alice' is named twice"},
                        Case{"alice:$2y$10$abcdefghijklmnopqrstuv\n", ":1: not an Argon2id hash"},
                        Case{"al ice:" + good.substr(6) + "\n", ":1: a name is printable ASCII"}}) {
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // ReadAdminUsers opens it.
    std::ofstream(users) << c.text;
    if (std::string(c.error).empty()) {
      EXPECT_EQ(ReadAdminUsers(users).size(), 1u) << c.text;
      continue;
    }
    try {
      ReadAdminUsers(users);
      ADD_FAILURE() << "read: " << c.text;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(users.string()), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
  }
  // A colon in the name would break the NAME:HASH line, so AdminUserLine refuses it.
  EXPECT_THROW(AdminUserLine("a:b", "x"), std::invalid_argument);
}

TEST(IsLoopback, OnlyThisMachinesOwnAddresses) {
  // Parses the text as IPv4 first, else as IPv6, into a sockaddr_storage whose family is set to
  // match.
  const auto loopback = [](const char* text) {
    sockaddr_storage storage{};
    if (inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr) == 1) {
      storage.ss_family = AF_INET;
    } else {
      EXPECT_EQ(inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr), 1) << text;
      storage.ss_family = AF_INET6;
    }
    return IsLoopback(reinterpret_cast<const sockaddr*>(&storage));
  };
  for (const char* address : {"127.0.0.1", "127.8.9.10", "::1", "::ffff:127.0.0.1"}) EXPECT_TRUE(loopback(address)) << address;
  for (const char* address : {"192.0.2.9", "10.0.0.1", "::ffff:192.0.2.9", "2001:db8::1", "::", "0.0.0.0", "128.0.0.1"}) {
    EXPECT_FALSE(loopback(address)) << address;
  }
}

}  // namespace
}  // namespace vantrel::service
