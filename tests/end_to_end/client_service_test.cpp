// The client's whole run against the real stand-in service on 127.0.0.1.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QEventLoop>
#include <QTimer>

#include "end_to_end/service_process.h"
#include "sources/reg_file.h"
#include "registry/tree_provider.h"
#include "qt/temp_settings.h"
#include "client/fake_time.h"
#include "qt/form_main.h"
#include <nlohmann/json.hpp>

#include "bench/synthetic_registry.h"
#include "qt/checked_hardware_list.h"
#include "inventory/hardware_list.h"
#include "qt/qt_transport.h"

namespace vantrel {
namespace {

// Reads the .reg fixture with a fixed computer name and returns its hardware list on every call;
// the parent widget is not used.
std::optional<HardwareUpload> WorkedHardwareList(QWidget*) {
  const CodePage code_page;
  const RegistryTree tree = LoadRegFile(std::string(VANTREL_FIXTURES) + "/encoding_example.reg", code_page);
  TreeProvider provider(tree, code_page);
  FixedComputerName name("WORKSTATION1", code_page);
  return HardwareUpload{BuildHardwareList({provider, name, code_page})};
}

// Lets the answer arrive if the run's pumps did not see it; at most 10 s.
void AwaitAnswer(FormMain& form) {
  // With nothing pending no exchangeFinished would come, and the loop would end only at the 10 s
  // timer.
  if (!form.Upload().Pending()) return;
  QEventLoop loop;
  QObject::connect(&form, &FormMain::exchangeFinished, &loop, &QEventLoop::quit);
  // If the answer never arrives, the timer ends the loop and the checks that follow fail instead
  // of hanging.
  QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
  loop.exec();
}

// Both site entries are the service's loopback address, which may carry credentials over http.
// FakeTime makes the run's step waits and closing pause take no real time.
TEST(EndToEnd, RunUploadsSavesTheGuidAndOpensItsResults) {
  test::TempDir dir;
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db");
  SavedSettings settings = test::SettingsIn(dir);
  test::FakeTime time;
  std::vector<std::string> opened;
  std::vector<std::string> failures;
  const std::string site = service.Site();
  FormMain form({settings, {site, site}, WorkedHardwareList,
                 [&opened](const std::string& url) {
                   opened.push_back(url);
                   return true;
                 },
                 time, time, [&failures](std::string_view message) { failures.emplace_back(message); }});
  form.show();

  form.RunAnalysisSequence();
  AwaitAnswer(form);
  ASSERT_TRUE(failures.empty());
  const std::string guid = settings.LoadInstallGuid();
  // 38 is the length of a braced GUID with dashes.
  ASSERT_EQ(guid.size(), 38);
  EXPECT_EQ(form.InstallGuid(), guid);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], site + "/UserCatch.asp?guid=" + guid + "&AppVersion=5.3.0.0&z-index=1");

  // The page the browser would open lists the devices that were sent.
  httplib::Client client("127.0.0.1", service.Port());
  client.set_read_timeout(10);
  const auto page = client.Get(("/UserCatch.asp?guid=" + guid + "&AppVersion=5.3.0.0&z-index=1").c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The row shows the device name, then its category, PCI IDs and vendor as read from the fixture.
  EXPECT_NE(page->body.find("<th scope=\"row\">Fast Ethernet Adapter<br><span class=\"detail\">Network adapters · "
                            "PCI 1234:5678 · Example Networks</span>"),
            std::string::npos);
  EXPECT_NE(page->body.find("<th scope=\"row\">Wireless Receiver<br>"), std::string::npos);

  // The second run sends the saved GUID, and the service knows it.
  form.RunAnalysisSequence();
  AwaitAnswer(form);
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(settings.LoadInstallGuid(), guid);
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[1], opened[0]);
}

// A machine with 150 devices whose names hold "&", "=", "+" and "%": the
// client's own upload is taken whole and every name arrives as it was.
TEST(EndToEnd, ABigMachineWithAwkwardNamesArrivesWhole) {
  test::TempDir dir;
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db");
  SavedSettings settings = test::SettingsIn(dir);
  const CodePage code_page;
  // Every device name carries "&", "=", "%" and "+", the characters a form parser would otherwise
  // read as structure.
  const RegistryTree tree = bench::SyntheticRegistry(150, "NIC & Co = 100% + more");
  TreeProvider provider(tree, code_page);
  FixedComputerName name("BIG", code_page);
  const HardwareUpload upload = EncodeHardwareUpload(TakeInventory({provider, name, code_page}));

  std::string install_guid;
  std::optional<bool> result;
  QEventLoop loop;
  QtTransport transport;
  // The exchange runs without a form, on QtTransport. Finished stores the result and ends the
  // loop, while failures and pumps have no callback.
  UploadExchange exchange(settings, {service.Site(), service.Site()}, transport,
                          {{}, {}, [](const std::string&) { return true; },
                           [&](bool completed) {
                             result = completed;
                             loop.quit();
                           }},
                          install_guid);
  exchange.TransmitHardwareList(upload, {});
  // Set after the transmit, the timer caps the wait at 10 s; if it fires, result stays empty and
  // the check fails.
  QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
  loop.exec();
  ASSERT_EQ(result, true);

  httplib::Client client("127.0.0.1", service.Port());
  client.set_read_timeout(10);
  // The page is asked for by GUID alone, without AppVersion or z-index.
  const auto page = client.Get(("/UserCatch.asp?guid=" + install_guid).c_str());
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("150 devices"), std::string::npos);
  // These are the first, a middle and the last device. In the page, "&" comes back escaped as
  // "&amp;", and the other characters come back as they were.
  for (const int device : {0, 77, 149}) {
    EXPECT_NE(page->body.find("<th scope=\"row\">NIC &amp; Co = 100% + more " + std::to_string(device) + "<br>"),
              std::string::npos)
        << device;
  }
}

// The whole way with a driver catalogue: the client's run uploads the machine,
// and the results page and its JSON say for every device whether to update.
TEST(EndToEnd, TheResultsSayWhichDriversToUpdate) {
  test::TempDir dir;
  // The service is also given a directory of INF files, which serves as its driver catalogue.
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db",
                               std::filesystem::path(VANTREL_TEST_DATA) / "inf");
  SavedSettings settings = test::SettingsIn(dir);
  test::FakeTime time;
  std::vector<std::string> opened;
  SourceOptions source;
  source.reg_file = std::string(VANTREL_FIXTURES) + "/catalogue_machine.reg";
  // The hardware list comes from a .reg source through CheckedHardwareList, and no failure
  // callback is set.
  FormMain form({settings, {service.Site(), service.Site()},
                 CheckedHardwareList(source, std::make_shared<const CodePage>()),
                 [&opened](const std::string& url) {
                   opened.push_back(url);
                   return true;
                 },
                 time, time, {}});
  form.show();
  form.RunAnalysisSequence();
  AwaitAnswer(form);
  ASSERT_EQ(opened.size(), 1u);
  const std::string guid = settings.LoadInstallGuid();

  httplib::Client client("127.0.0.1", service.Port());
  client.set_read_timeout(10);
  const auto json = client.Get(("/results.json?guid=" + guid).c_str());
  ASSERT_TRUE(json);
  ASSERT_EQ(json->status, 200);
  const auto doc = nlohmann::json::parse(json->body);
  EXPECT_EQ(doc["guid"], guid);
  EXPECT_EQ(doc["os"], "10.0.19045");
  std::map<std::string, std::string> status_by_product;
  // Devices without a driver get a suffix on their key, so the phone's composite device and its
  // ADB interface, both product 4EE2, stay apart.
  for (const auto& device : doc["devices"]) {
    status_by_product[std::string(device["product"]) + (device["hasDriver"] ? "" : " without driver")] = device["status"];
  }
  // The phone's catalogue lines name its ADB interface, which has no driver,
  // and not the composite device above it.
  EXPECT_EQ(status_by_product, (std::map<std::string, std::string>{{"1000", "update-available"},
                                                                    {"0002", "up-to-date"},
                                                                    {"4EE2", "not-in-catalogue"},
                                                                    {"4EE2 without driver", "driver-available"},
                                                                    {"1DEF", "not-in-catalogue"}}));
  // The best catalogue match of the first device is checked field by field.
  const auto& nic = doc["devices"][0];
  EXPECT_EQ(nic["best"]["version"], "1.0.0.0");
  EXPECT_EQ(nic["best"]["date"], "2013-03-15");
  EXPECT_EQ(nic["best"]["provider"], "Red Hat, Inc.");
  EXPECT_EQ(nic["best"]["inf"], "virtio-win_kvm-guest-drivers-windows__NetKVM_netkvm@8bcdda0.inf");
  // Either device 2 or device 3 may be the one without a best match.
  EXPECT_TRUE(doc["devices"][3]["best"].is_null() || doc["devices"][2]["best"].is_null());

  // The opened address holds the service's site, so only its path from /UserCatch.asp onward is
  // asked of the same client.
  const auto page = client.Get(opened[0].substr(opened[0].find("/UserCatch.asp")).c_str());
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("1 driver can be updated and 1 device has none: download the packages below."),
            std::string::npos);
  // The adapter's row holds its version, then the date, provider, matched hardware ID with "&"
  // escaped, and a note that it is unsigned.
  EXPECT_NE(page->body.find("<td>1.0.0.0<br><span class=\"detail\">15 March 2013, Red Hat, Inc.</span><br><span "
                            "class=\"detail\">Matched by hardware ID <code>PCI\\VEN_1AF4&amp;DEV_1000&amp;SUBSYS_00011AF4&amp;"
                            "REV_00</code></span><br><span class=\"detail\">Not signed: 64-bit Windows will refuse it"
                            "</span></td>"),
            std::string::npos);
  // Each search finds the first row of that status; their positions must rise in the order update,
  // missing driver, up to date, not in the catalogue.
  const auto update = page->body.find("<tr class=\"update-available\">");
  const auto missing = page->body.find("<tr class=\"driver-available\">");
  const auto current = page->body.find("<tr class=\"up-to-date\">");
  const auto unknown = page->body.find("<tr class=\"not-in-catalogue\">");
  EXPECT_TRUE(update < missing && missing < current && current < unknown) << "the devices to act on come first";
  // The plain status labels appear as table cells.
  EXPECT_NE(page->body.find("<td>Up to date</td>"), std::string::npos);
  EXPECT_NE(page->body.find("<td>Not in the catalogue</td>"), std::string::npos);
}

}  // namespace
}  // namespace vantrel

