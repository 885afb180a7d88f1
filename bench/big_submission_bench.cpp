// The results page and its JSON for one submission of 100,000 devices (the
// most an upload may list), judged against the real INF files: a page no
// real machine needs, which a hostile upload could ask for again and again.
//
//   big_submission_bench DATABASE   (an SQLite file or a postgresql:// URI)

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "routes/results.h"
#include "http/service_limits.h"
#include "model/random_id.h"
#include "routes/service_routes.h"
#include "web/web_server.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace service = vantrel::service;

// Distinct devices, a few of them in the catalogue (virtio, Android).
service::Upload BigUpload() {
  service::Upload upload;
  upload.os = "10.0.19045";
  for (long i = 0; i < service::kMaxDevices; ++i) {
    service::UploadedDevice device;
    char product[8];
    std::snprintf(product, sizeof(product), "%04lX", i % 0x10000);
    device.bus = i < 0x10000 ? "PCI" : "USB";
    device.vendor = i % 1000 == 0 ? "1AF4" : i < 0x10000 ? "8086" : "18D1";
    device.product = i % 1000 == 0 ? "1000" : product;
    device.name = "Device " + std::to_string(i);
    device.maker = "Maker";
    device.driver_version = "1.0.0.0";
    device.driver_date = "1-1-2020";
    device.class_name = "NET";
    device.class_description = "Network adapters";
    upload.devices.push_back(std::move(device));
  }
  return upload;
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The median time of `rounds` fetches of `path`, and the answer's size.
void Measure(httplib::Client& client, const std::string& label, const std::string& path, int rounds) {
  std::vector<double> times;
  std::size_t bytes = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    const auto answer = client.Get(path);
    times.push_back(Milliseconds(Clock::now() - start));
    if (!answer || answer->status != 200) {
      std::fprintf(stderr, "big_submission_bench: %s gave no answer\n", path.c_str());
      std::exit(1);
    }
    bytes = answer->body.size();
  }
  std::sort(times.begin(), times.end());
  std::printf("%-6s median %.0f ms, max %.0f ms, %.1f MB\n", label.c_str(), times[times.size() / 2], times.back(),
              static_cast<double>(bytes) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "Usage: big_submission_bench DATABASE\n");
    return 2;
  }
  const auto pool = service::OpenDatabasePool(argv[1], 8);
  const std::filesystem::path work = std::filesystem::temp_directory_path() / "vantrel-big-submission";
  vantrel::catalogue::Catalogue catalogue(*pool, work / "packages");
  catalogue.Import(std::filesystem::path(VANTREL_TEST_DATA) / "inf");
  service::SubmissionStore database(*pool);
  const std::string guid = service::NewGuid();
  database.StoreSubmission(guid, true, BigUpload());

  service::ServiceRoutes routes(database, &catalogue);
  service::RouteTable table;
  routes.Install(table);
  const service::WebServer server(table, {{{"127.0.0.1", 0, false}}});
  httplib::Client client("127.0.0.1", server.Listeners().front().port);
  client.set_read_timeout(60);
  std::printf("one submission of %ld devices, %ld catalogue entries\n", service::kMaxDevices, catalogue.EntryCount());
  // The parts of a page: the submission read back, then judged.
  auto start = Clock::now();
  const auto submission = database.LastSubmission(guid);
  std::printf("read   %.0f ms\n", Milliseconds(Clock::now() - start));
  start = Clock::now();
  const auto results = service::JudgeSubmission(guid, *submission, &catalogue);
  std::printf("judged %.0f ms\n", Milliseconds(Clock::now() - start));
  Measure(client, "page", "/UserCatch.asp?guid=" + guid, 7);
  Measure(client, "JSON", "/results.json?guid=" + guid, 7);
  std::filesystem::remove_all(work);
  return 0;
}
