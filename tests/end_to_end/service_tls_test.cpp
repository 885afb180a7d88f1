// HTTPS end to end with a certificate authority made by the test: the real
// service on 127.0.0.1, curl as a browser would talk to it, and the Linux
// client's upload trusting the CA through SSL_CERT_FILE only.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "end_to_end/raw_peer.h"
#include "end_to_end/service_process.h"
#include "real_hives.h"
#include "tools/run_program.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// The test CA and its server certificates in a folder of the test's own.
struct TestCa {
  test::TempDir dir;
  TestCa() {
    const std::string command = "bash " VANTREL_MAKE_TEST_CA " " + dir.Path().string();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot make the test CA");
  }
  [[nodiscard]] fs::path File(const std::string& name) const { return dir.Path() / name; }
};

// A service serving `cert` over TLS (and plain HTTP beside it) from live copies
// of the files, so that a test can replace them.
struct TlsService {
  test::TempDir dir;
  test::ServiceProcess service;

  TlsService(const TestCa& ca, const std::string& cert)
      : service(VANTREL_SERVICE_BIN, Prepare(ca, cert, dir), {},
                test::ServiceLaunch{{"--tls-listen", "127.0.0.1:0", "--listen", "127.0.0.1:0"},
                                    {"--tls-cert", (dir.Path() / "live.pem").string(), "--tls-key",
                                     (dir.Path() / "live.key").string()}}) {}

  static fs::path Prepare(const TestCa& ca, const std::string& cert, const test::TempDir& into) {
    Install(ca, cert, into.Path());
    return into.Path() / "service.db";
  }
  static void Install(const TestCa& ca, const std::string& cert, const fs::path& folder) {
    fs::copy_file(ca.File(cert + ".pem"), folder / "live.pem", fs::copy_options::overwrite_existing);
    fs::copy_file(ca.File(cert + ".key"), folder / "live.key", fs::copy_options::overwrite_existing);
  }
  [[nodiscard]] int TlsPort() const { return service.Ports().at(0); }
  [[nodiscard]] int PlainPort() const { return service.Ports().at(1); }
  [[nodiscard]] std::string Site(const std::string& host = "localhost") const {
    return "https://" + host + ":" + std::to_string(TlsPort());
  }
};

// curl's verdict: the HTTP status, or 0 with curl's error, and the subject it saw.
struct CurlResult {
  int status = 0;
  std::string subject;
  std::string error;
};

CurlResult Curl(const std::string& url, const std::vector<std::string>& options) {
  auto result = test::RunProgram("/usr/bin/curl", [&] {
    std::vector<std::string> args = {"-sS", "-v", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(url);
    return args;
  }());
  CurlResult verdict;
  verdict.status = std::atoi(result.out.c_str());
  if (const auto at = result.err.find("subject: "); at != std::string::npos) {
    verdict.subject = result.err.substr(at + 9, result.err.find('\n', at) - at - 9);
  }
  verdict.error = result.err.substr(0, 2000);
  return verdict;
}

TEST(ServiceTls, ServesTls12AndLaterOnlyAndReadsTheCertificateAgainOnSighup) {
  const TestCa ca;
  TlsService tls(ca, "server");
  const std::string ca_file = ca.File("ca.pem").string();
  const auto first = Curl(tls.Site() + "/Join.asp", {"--cacert", ca_file});
  EXPECT_EQ(first.status, 200) << first.error;
  EXPECT_NE(first.subject.find("CN=localhost server"), std::string::npos) << first.subject;
  EXPECT_EQ(Curl(tls.Site() + "/Join.asp", {"--cacert", ca_file, "--tls-max", "1.2"}).status, 200);
  EXPECT_EQ(Curl(tls.Site() + "/Join.asp", {"--cacert", ca_file, "--tlsv1.0", "--tls-max", "1.1"}).status, 0) << "TLS 1.1 refused";
  EXPECT_EQ(Curl("http://localhost:" + std::to_string(tls.PlainPort()) + "/Join.asp", {}).status, 200);
  EXPECT_EQ(Curl("http://localhost:" + std::to_string(tls.TlsPort()) + "/Join.asp", {}).status, 0)
      << "no plain HTTP on the TLS port";

  // A damaged pair is refused and the one in use kept; so is a pair that
  // clients would refuse: expired, named for another host, or a CA's
  // certificate that may not sign a handshake.
  for (const char* refused : {"expired", "misnamed", "ca"}) {
    TlsService::Install(ca, refused, tls.dir.Path());
    kill(tls.service.Pid(), SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto still = Curl(tls.Site() + "/Join.asp", {"--cacert", ca_file});
    EXPECT_EQ(still.status, 200) << refused << ": " << still.error;
    EXPECT_NE(still.subject.find("CN=localhost server"), std::string::npos) << refused << ": " << still.subject;
  }
  // The key stays damaged throughout, whenever each SIGHUP is taken: a
  // renewed certificate beside it is refused too.
  std::ofstream(tls.dir.Path() / "live.key") << "not a key\n";
  kill(tls.service.Pid(), SIGHUP);
  fs::copy_file(ca.File("renewed.pem"), tls.dir.Path() / "live.pem", fs::copy_options::overwrite_existing);
  kill(tls.service.Pid(), SIGHUP);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto kept = Curl(tls.Site() + "/Join.asp", {"--cacert", ca_file});
  EXPECT_EQ(kept.status, 200) << kept.error;
  EXPECT_NE(kept.subject.find("CN=localhost server"), std::string::npos) << kept.subject;

  // A renewed pair is served to new connections once SIGHUP is taken.
  TlsService::Install(ca, "renewed", tls.dir.Path());
  kill(tls.service.Pid(), SIGHUP);
  CurlResult renewed;
  for (int attempt = 0; attempt < 50; ++attempt) {
    renewed = Curl(tls.Site() + "/Join.asp", {"--cacert", ca_file});
    if (renewed.subject.find("renewed") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(renewed.status, 200) << renewed.error;
  EXPECT_NE(renewed.subject.find("CN=localhost renewed"), std::string::npos) << renewed.subject;
}

// The service's processor time so far, user and system, in seconds.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
  std::istringstream fields(text.substr(text.rfind(')') + 2));  // after "pid (name) "
  std::string field;
  double ticks = 0;
  for (int index = 3; fields >> field && index <= 15; ++index) {
    if (index >= 14) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A handshake begun and left costs the service nothing while it waits, and
// is closed at the head deadline.
TEST(ServiceTls, StalledHandshakesCostNoProcessorTime) {
  const TestCa ca;
  TlsService tls(ca, "server");
  const double before = CpuSeconds(tls.service.Pid());
  std::vector<std::unique_ptr<test::Peer>> stalled;
  for (int i = 0; i < 20; ++i) {
    stalled.push_back(std::make_unique<test::Peer>(tls.TlsPort()));
    stalled.back()->Send(i % 2 == 0 ? std::string("\x16") : std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03"));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_LT(CpuSeconds(tls.service.Pid()) - before, 0.2) << "seconds of processor time over 3 s";
  EXPECT_EQ(Curl(tls.Site() + "/Join.asp", {"--cacert", ca.File("ca.pem").string()}).status, 200);
  EXPECT_TRUE(stalled.front()->ClosedByService(std::chrono::seconds(15))) << "closed at the deadline";
}

TEST(ServiceTls, StartUpErrorsNameTheFile) {
  const TestCa ca;
  const test::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::string db = (dir.Path() / "s.db").string();
  const std::string server_pem = ca.File("server.pem").string();
  const std::string missing = (dir.Path() / "missing.pem").string();
  const std::vector<Case> cases = {
      {{"--tls-listen", "127.0.0.1:0", "--tls-cert", missing, "--tls-key", ca.File("server.key").string()}, missing},
      {{"--tls-listen", "127.0.0.1:0", "--tls-cert", server_pem, "--tls-key", ca.File("renewed.key").string()},
       ca.File("renewed.key").string()},
      {{"--tls-listen", "127.0.0.1:0"}, "--tls-listen needs --tls-cert and --tls-key"},
      {{"--listen", "localhost:80"}, "bad listening address 'localhost:80'"},
      {{"--listen", "127.0.0.1:99999"}, "bad listening address '127.0.0.1:99999'"},
      {{"--server-name", "example.org:443"}, "bad server name 'example.org:443'"},
      {{"--keep-submissions", "0"}, "bad --keep-submissions '0' (1 to 1000000)"},
      {{"--trusted-proxy", "balancer.example.org"}, "bad --trusted-proxy 'balancer.example.org' (an IP address)"},
      {{"--max-connections-per-address", "0"}, "bad --max-connections-per-address '0' (1 to 1000000)"},
      {{"--new-installs-per-hour", "-1"}, "bad --new-installs-per-hour '-1' (1 to 100000000)"},
      // Nothing listens on port 1; the password never reaches the message.
      {{"--db", "postgresql://fleet:hunter2@127.0.0.1:1/vantrel"}, "postgresql://fleet:***@127.0.0.1:1/vantrel: "},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--db", db};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = test::RunProgram(VANTREL_SERVICE_BIN, args);
    EXPECT_NE(result.exit_code, 0) << c.says;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("hunter2"), std::string::npos) << result.err;
  }
}

// The Linux client's headless run: vantrel-inventory --upload.
test::ProgramResult Upload(const test::TempDir& home, const std::vector<std::string>& env) {
  std::vector<std::string> all = {"XDG_CONFIG_HOME=" + (home.Path() / "config").string(),
                                  "XDG_CONFIG_DIRS=" + (home.Path() / "xdg").string(), "VANTREL_SITE_URL=",
                                  "VANTREL_SECURE_SITE_URL="};
  all.insert(all.end(), env.begin(), env.end());
  return test::RunProgram(VANTREL_INVENTORY_BIN,
                          {"--reg", std::string(VANTREL_FIXTURES) + "/encoding_example.reg", "--upload"}, all);
}

TEST(ServiceTls, TheLinuxClientUploadsToTheSiteAnAdministratorSet) {
  const TestCa ca;
  TlsService tls(ca, "server");
  const test::TempDir home;
  fs::create_directories(home.Path() / "xdg" / "Vantrel");
  std::ofstream(home.Path() / "xdg" / "Vantrel" / "Vantrel.conf")
      << "SiteUrl=" << tls.Site() << "\nSecureSiteUrl=" << tls.Site() << "\n";
  const auto result = Upload(home, {"SSL_CERT_FILE=" + ca.File("ca.pem").string()});
  ASSERT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(result.out.starts_with(tls.Site() + "/UserCatch.asp?guid={")) << result.out;
  std::ifstream saved(home.Path() / "config" / "Vantrel" / "Vantrel.conf");
  const std::string settings{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
  EXPECT_NE(settings.find("GUID={"), std::string::npos) << "the GUID is saved";

  // The environment wins over the machine's settings.
  const auto plain = Upload(home, {"VANTREL_SITE_URL=http://127.0.0.1:" + std::to_string(tls.PlainPort())});
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  EXPECT_TRUE(plain.out.starts_with("http://127.0.0.1:")) << plain.out;
}

TEST(ServiceTls, TheLinuxClientRefusesWhatItCannotTrust) {
  const TestCa ca;
  const test::TempDir home;
  const std::string trust = "SSL_CERT_FILE=" + ca.File("ca.pem").string();
  struct Case {
    const char* label;
    std::string cert;
    std::string host;
    std::string scheme = "https";
  };
  for (const Case& c : {Case{"a certificate for another name", "misnamed", "127.0.0.1"},
                        Case{"an expired certificate", "expired", "localhost"},
                        Case{"an unknown CA", "stranger", "localhost"},
                        Case{"plain HTTP to the TLS port", "server", "localhost", "http"}}) {
    SCOPED_TRACE(c.label);
    TlsService tls(ca, c.cert);
    const std::string site = c.scheme + "://" + c.host + ":" + std::to_string(tls.TlsPort());
    const auto result = Upload(home, {trust, "VANTREL_SITE_URL=" + site});
    EXPECT_NE(result.exit_code, 0) << result.out;
    EXPECT_NE(result.err.find("Transmission Failed"), std::string::npos) << result.err;
  }
}

// Handshakes are counted for the metrics as their connections close: those
// that completed, and those that did not (plain HTTP on the TLS port, a TLS
// version the service refuses, a client that refuses the certificate).
TEST(ServiceTls, HandshakesAreCountedForTheMetrics) {
  const TestCa ca;
  const test::TempDir dir;
  const test::ServiceProcess service(
      VANTREL_SERVICE_BIN, dir.Path() / "service.db", {},
      test::ServiceLaunch{{"--tls-listen", "127.0.0.1:0", "--metrics-listen", "127.0.0.1:0"},
                          {"--tls-cert", ca.File("server.pem").string(), "--tls-key", ca.File("server.key").string(),
                           "--access-log", "off"}});
  const std::string site = "https://localhost:" + std::to_string(service.Ports().at(0));
  const std::string ca_file = ca.File("ca.pem").string();
  EXPECT_EQ(Curl(site + "/Join.asp", {"--cacert", ca_file}).status, 200);
  EXPECT_EQ(Curl(site + "/Join.asp", {"--cacert", ca_file, "--tls-max", "1.2"}).status, 200);
  EXPECT_EQ(Curl("http://localhost:" + std::to_string(service.Ports().at(0)) + "/Join.asp", {}).status, 0);
  EXPECT_EQ(Curl(site + "/Join.asp", {"--cacert", ca_file, "--tlsv1.0", "--tls-max", "1.1"}).status, 0);
  EXPECT_EQ(Curl(site + "/Join.asp", {"--cacert", ca.File("misnamed.pem").string()}).status, 0);

  const std::string completed = "vantrel_tls_handshakes_total{outcome=\"completed\"} 2\n";
  const std::string failed = "vantrel_tls_handshakes_total{outcome=\"failed\"} 3\n";
  std::string figures;
  // The counts follow the connections' close: at most 5 s.
  for (int i = 0; i < 100 && (figures.find(completed) == std::string::npos || figures.find(failed) == std::string::npos); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    figures = test::RunProgram("/usr/bin/curl", {"-sS", "--max-time", "5",
                                                 "http://127.0.0.1:" + std::to_string(service.Ports().at(1)) + "/metrics"})
                  .out;
  }
  EXPECT_NE(figures.find(completed), std::string::npos) << figures;
  EXPECT_NE(figures.find(failed), std::string::npos) << figures;
}

// A client's next connection resumes its session from the ticket the last one
// got: no second full handshake, in TLS 1.3 and 1.2 alike.
TEST(ServiceTls, ASecondConnectionResumesItsSession) {
  const TestCa ca;
  const TlsService service(ca, "server");
  const test::TempDir dir;
  const auto connect = [&](const std::string& options) {
    const std::string command = "printf 'GET /healthz HTTP/1.1\\r\\nHost: localhost\\r\\nConnection: close\\r\\n\\r\\n' | "
                                "timeout 20 openssl s_client -connect 127.0.0.1:" + std::to_string(service.TlsPort()) +
                                " -servername localhost -CAfile '" + ca.File("ca.pem").string() + "' -ign_eof " + options;
    return test::RunProgram("/bin/bash", {"-c", command}).out;
  };
  for (const std::string version : {"-tls1_3", "-tls1_2"}) {
    const std::string session = "'" + (dir.Path() / ("session" + version)).string() + "'";
    const std::string first = connect(version + " -sess_out " + session);
    EXPECT_NE(first.find("\nNew, TLSv1."), std::string::npos) << first;
    EXPECT_NE(first.find("HTTP/1.1 200 OK"), std::string::npos) << first;
    const std::string second = connect(version + " -sess_in " + session);
    EXPECT_NE(second.find("\nReused, TLSv1."), std::string::npos) << version << "\n" << second;
    EXPECT_NE(second.find("HTTP/1.1 200 OK"), std::string::npos) << second;
  }
}


// The line of an --admin-users file, as an operator writes it.
std::string AdminLine(const std::string& name, const std::string& password) {
  const auto made = test::RunProgram("/bin/bash", {"-c", "printf '%s\\n' '" + password + "' | " VANTREL_SERVICE_BIN
                                                              " hash-password " + name});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  return made.out;
}

// An operator logs in over HTTPS, reads the reports, and a script fetches one as CSV.
TEST(ServiceAdmin, AnOperatorLogsInOverHttpsAndAScriptFetchesCsv) {
  const TestCa ca;
  const test::TempDir dir;
  std::ofstream(dir.Path() / "admins") << "# Vantrel administrators\n" << AdminLine("alice", "correct horse");
  test::ServiceLaunch launch{{"--tls-listen", "127.0.0.1:0", "--listen", "127.0.0.1:0"},
                             {"--tls-cert", ca.File("server.pem").string(), "--tls-key", ca.File("server.key").string(),
                              "--admin-users", (dir.Path() / "admins").string()}};
  launch.stderr_file = dir.Path() / "journal";
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db", {}, launch);
  const std::string site = "https://localhost:" + std::to_string(service.Ports().at(0));
  const std::vector<std::string> trust = {"--cacert", ca.File("ca.pem").string(), "--resolve",
                                          "localhost:" + std::to_string(service.Ports().at(0)) + ":127.0.0.1"};

  // Two installs with the same device, which no catalogue has.
  for (int i = 0; i < 2; ++i) {
    const auto upload = test::RunProgram("/usr/bin/curl", {"-sS", "--max-time", "10", "--data",
                                                           "DPRD0=Gadget%2C+%22deluxe%22&DV0=0ABC&DP0=1DEF&DT0=USB"
                                                           "&DriverCount=0&OS=10.0.19045&AppVersion=5.3.0.0&guid=",
                                                           "http://127.0.0.1:" + std::to_string(service.Ports().at(1)) +
                                                               "/VantrelCatch.asp"});
    ASSERT_EQ(upload.exit_code, 0) << upload.err;
  }
  std::vector<std::string> fetch = {"-sS", "--max-time", "20", "-w", "\n%{http_code}", "-u", "alice:correct horse"};
  fetch.insert(fetch.end(), trust.begin(), trust.end());
  fetch.push_back(site + "/admin/gaps?format=csv");
  const auto csv = test::RunProgram("/usr/bin/curl", fetch);
  EXPECT_EQ(csv.out, "installs,devices,bus,vendor,product,hardwareId,class,name\r\n"
                     "2,2,USB,0ABC,1DEF,,,\"Gadget, \"\"deluxe\"\"\"\r\n\n200")
      << csv.err;

  std::vector<std::string> wrong = {"-sS", "--max-time", "20", "-o", "/dev/null", "-w", "%{http_code}", "-u", "alice:wrong"};
  wrong.insert(wrong.end(), trust.begin(), trust.end());
  wrong.push_back(site + "/admin/");
  EXPECT_EQ(test::RunProgram("/usr/bin/curl", wrong).out, "401");

  service.Stop(SIGTERM);
  std::ifstream journal(dir.Path() / "journal");
  const std::string log((std::istreambuf_iterator<char>(journal)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("\"GET /admin/gaps\" 200 "), std::string::npos) << log;
  EXPECT_NE(log.find("ms admin=alice\n"), std::string::npos) << "the administrator is named in the log\n" << log;
  EXPECT_EQ(log.find("correct horse"), std::string::npos) << "never the password";
}

// The journal's text once it holds `line`, waiting at most 10 s.
std::string JournalWith(const fs::path& journal, const std::string& line) {
  std::string text;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ifstream in(journal);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (text.find(line) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return text;
}

TEST(ServiceAdmin, TheAdministratorsAreReadAgainOnSighup) {
  const test::TempDir dir;
  const auto admins = dir.Path() / "admins";
  std::ofstream(admins) << AdminLine("alice", "first");
  test::ServiceLaunch launch;
  launch.more = {"--admin-users", admins.string()};
  launch.stderr_file = dir.Path() / "journal";
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db", {}, launch);
  const auto status = [&service](const std::string& login) {
    return test::RunProgram("/usr/bin/curl", {"-sS", "--max-time", "20", "-o", "/dev/null", "-w", "%{http_code}", "-u",
                                              login, service.Site() + "/admin/"}).out;
  };
  EXPECT_EQ(status("alice:first"), "200");

  std::ofstream(admins) << AdminLine("bob", "second");
  kill(service.Pid(), SIGHUP);
  EXPECT_NE(JournalWith(dir.Path() / "journal", "administrators read again").find("administrators read again"),
            std::string::npos);
  EXPECT_EQ(status("bob:second"), "200");
  EXPECT_EQ(status("alice:first"), "401") << "removed, though her login was remembered";

  // A damaged file is refused, and the administrators in force kept.
  std::ofstream(admins) << "bob:not a hash\n";
  kill(service.Pid(), SIGHUP);
  const std::string journal = JournalWith(dir.Path() / "journal", "keeping the administrators in force");
  EXPECT_NE(journal.find("keeping the administrators in force: " + admins.string() + ":1: not an Argon2id hash"),
            std::string::npos) << journal;
  std::this_thread::sleep_for(std::chrono::seconds(1));  // alice's wrong try made this address wait
  EXPECT_EQ(status("bob:second"), "200");
}

TEST(ServiceAdmin, WithoutAdministratorsThereAreNoAdminPages) {
  const test::TempDir dir;
  const test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db");
  const auto answer = test::RunProgram("/usr/bin/curl", {"-sS", "--max-time", "10", "-o", "/dev/null", "-w", "%{http_code}",
                                                         "-u", "alice:x", service.Site() + "/admin/gaps"});
  EXPECT_EQ(answer.out, "404");
}

TEST(ServiceAdmin, BadNamesAndUsersFilesAreRefusedWithTheirFault) {
  const test::TempDir dir;
  const auto bad_name = test::RunProgram("/bin/bash", {"-c", "echo pw | " VANTREL_SERVICE_BIN " hash-password 'a:b'"});
  EXPECT_EQ(bad_name.exit_code, 2);
  EXPECT_NE(bad_name.err.find("without ':'"), std::string::npos) << bad_name.err;
  const auto no_password = test::RunProgram("/bin/bash", {"-c", VANTREL_SERVICE_BIN " hash-password alice < /dev/null"});
  EXPECT_EQ(no_password.exit_code, 2);
  EXPECT_NE(no_password.err.find("no password given"), std::string::npos) << no_password.err;

  const auto users = dir.Path() / "admins";
  std::ofstream(users) << AdminLine("alice", "pw") << "bob:plain-text-password\n";
  const auto refused = test::RunProgram(VANTREL_SERVICE_BIN, {"--db", (dir.Path() / "s.db").string(), "--port", "0",
                                                              "--admin-users", users.string()});
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(refused.err.find(users.string() + ":2: not an Argon2id hash"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("plain-text-password"), std::string::npos) << "what the line holds is not repeated";
}

}  // namespace
}  // namespace vantrel
