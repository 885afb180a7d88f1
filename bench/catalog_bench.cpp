// The driver catalogue at scale: importing 10,000 INF files (the real ones of
// tests/data/inf, repeated with changed IDs), importing 1,000 signed packages
// (each catalogue verified and every file hashed), and judging the results
// page of a 100-device upload against a catalogue of one million entries.
//   build/release/bench/catalog_bench [WORK_FOLDER]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <cctype>
#include <sstream>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/package_signature.h"
#include "text/code_page.h"
#include "service/test_signing.h"
#include "routes/pages.h"
#include "routes/results.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Reads the whole file as raw bytes; a file that cannot be opened reads as the empty string.
std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every "VEN_xxxx" and "VID_xxxx" (any letter case, four hex digits) with "@@@@" for the digits.
std::string WithVendorPlaceholders(std::string text) {
  // The cast to unsigned char keeps isxdigit defined for bytes above 127.
  const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  // at + 8 <= size keeps the four prefix letters and the four digits inside the text.
  for (std::size_t at = 0; at + 8 <= text.size(); ++at) {
    std::string prefix = text.substr(at, 4);
    // The prefix is compared upper-cased, so ven_ and Vid_ match too.
    for (char& c : prefix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if ((prefix == "VEN_" || prefix == "VID_") && std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at) + 4,
                                                             text.begin() + static_cast<std::ptrdiff_t>(at) + 8, hex)) {
      text.replace(at + 4, 4, "@@@@");
      // Together with the loop's increment, this moves past the eight characters just handled, so
      // a match at 10 resumes the scan at 18.
      at += 7;
    }
  }
  return text;
}

// The real files, each copy with its vendor codes changed, so every copy adds entries of its own.
void WriteRepeatedRealInfs(const fs::path& folder, int count) {
  std::vector<std::string> originals;
  // Only .inf and .inx files become templates; directory order is unspecified, so the template a
  // given copy uses can differ between systems.
  for (const auto& entry : fs::directory_iterator(VANTREL_TEST_DATA "/inf")) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".inf" || ext == ".inx") originals.push_back(FileBytes(entry.path()));
  }
  std::vector<std::string> templates;
  // UTF-16 files keep their IDs (the pattern does not match across the NULs): real files unchanged.
  for (const std::string& original : originals) templates.push_back(WithVendorPlaceholders(original));
  fs::create_directories(folder);
  for (int i = 0; i < count; ++i) {
    // Copies cycle through the templates: with 40 templates, copy 45 is made from template 5.
    std::string text = templates[static_cast<std::size_t>(i) % templates.size()];
    char code[8];
    // Every placeholder in copy i becomes i & 0xFFFF as four hex digits, so copy 10 gives 000A;
    // with 10,000 copies, no two share a code.
    std::snprintf(code, sizeof(code), "%04X", i & 0xFFFF);
    // The search resumes where the code was written, and since the code holds no @ it is never
    // matched again.
    for (auto at = text.find("@@@@"); at != std::string::npos; at = text.find("@@@@", at)) text.replace(at, 4, code);
    std::ofstream(folder / ("package" + std::to_string(i) + ".inf"), std::ios::binary) << text;
  }
}

// 1,000 files of 1,000 models each, every model line naming its device by a
// subsystem (its hardware ID) and by vendor and device (a compatible ID): two
// million entries.
void WriteLargeCatalogue(const fs::path& folder, int files, int models) {
  fs::create_directories(folder);
  for (int f = 0; f < files; ++f) {
    std::ostringstream text;
    // DriverVer's month cycles from 1 to 12 with the file number, and its version is 1.0.f.0;
    // Provider names the P string defined at the end.
    text << "[Version]\r\nProvider=%P%\r\nDriverVer=" << (f % 12 + 1) << "/1/2020,1.0." << f << ".0\r\n"
         << "[Manufacturer]\r\n%P%=Models,NTamd64.10.0\r\n[Models.NTamd64.10.0]\r\n";
    char id[96];
    for (int m = 0; m < models; ++m) {
      // Each model gets a hardware ID with subsystem 0001 plus the file number and a compatible ID
      // without it: file 3, model 10 gives PCI\VEN_0003&DEV_000A&SUBSYS_00010003,
      // PCI\VEN_0003&DEV_000A.
      std::snprintf(id, sizeof(id), "PCI\\VEN_%04X&DEV_%04X&SUBSYS_0001%04X, PCI\\VEN_%04X&DEV_%04X", f, m, f, f, m);
      text << "\"Device " << m << "\" = Install, " << id << "\r\n";
    }
    text << "[Strings]\r\nP=\"Bench Devices " << f << "\"\r\n";
    std::ofstream(folder / ("large" + std::to_string(f) + ".inf"), std::ios::binary) << text.str();
  }
}

// 100 random devices of the large catalogue, with the eleven IDs Windows
// gives a PCI function, or without lists as older clients send them.
vantrel::service::Submission BenchSubmission(bool lists) {
  vantrel::service::Submission submission;
  submission.os = "10.0.19045";
  // The fixed seed makes both runs of main draw the same 100 devices every time.
  std::mt19937 random(7);
  for (int d = 0; d < 100; ++d) {
    vantrel::service::UploadedDevice device;
    char code[8];
    device.bus = "PCI";
    // Vendor and device codes below 1000 fall within the large catalogue's file and model numbers,
    // so every drawn device has a model there.
    std::snprintf(code, sizeof(code), "%04X", static_cast<unsigned>(random() % 1000));
    device.vendor = code;
    std::snprintf(code, sizeof(code), "%04X", static_cast<unsigned>(random() % 1000));
    device.product = code;
    device.name = "Device " + std::to_string(d);
    device.driver_version = "1.0.0.0";
    device.driver_date = "1-1-2019";
    if (lists) {
      const std::string base = "PCI\\VEN_" + device.vendor + "&DEV_" + device.product;
      // The subsystem takes the same 0001 + vendor form as the catalogue's hardware IDs, so the
      // most specific IDs can match exactly.
      const std::string subsys = "&SUBSYS_0001" + device.vendor;
      // Four hardware IDs and seven compatible IDs, from most to least specific, one per line.
      device.hardware_ids = base + subsys + "&REV_01\n" + base + subsys + "\n" + base + "&CC_020000\n" + base + "&CC_0200";
      device.compatible_ids = base + "&REV_01\n" + base + "\nPCI\\VEN_" + device.vendor + "&CC_020000\nPCI\\VEN_" +
                              device.vendor + "&CC_0200\nPCI\\VEN_" + device.vendor + "\nPCI\\CC_020000\nPCI\\CC_0200";
    }
    submission.devices.push_back(device);
  }
  return submission;
}

// `count` copies of the netkvm package in folders of their own, each with a
// driver of `driver_bytes` and a catalogue signed by the test CA; the root's PEM in `roots`.
void WriteSignedPackages(const fs::path& folder, const fs::path& roots, int count, std::size_t driver_bytes) {
  const auto& pki = vantrel::test::SharedPki();
  // The root certificate is written where main later loads its trusted roots.
  pki.WriteRootPem(roots);
  const std::string inf = FileBytes(VANTREL_TEST_DATA "/inf/virtio-win_kvm-guest-drivers-windows__NetKVM_netkvm@8bcdda0.inf");
  std::mt19937 random(11);
  std::string driver(driver_bytes, '\0');
  for (int i = 0; i < count; ++i) {
    const fs::path package = folder / ("vendor" + std::to_string(i));
    fs::create_directories(package);
    std::ofstream(package / "netkvm.inf", std::ios::binary) << inf;
    // Each package's driver is refilled from the seeded generator, so every package hashes
    // differently while the one buffer is reused.
    for (char& byte : driver) byte = static_cast<char>(random());
    std::ofstream(package / "netkvm.sys", std::ios::binary) << driver;
    vantrel::test::CatalogueRequest request{&pki.Signer()};
    // The signed catalogue covers both the INF and the driver and carries an RFC 3161 timestamp at
    // a fixed time.
    request.files = {package / "netkvm.inf", package / "netkvm.sys"};
    request.timestamp = vantrel::test::Timestamp::kRfc3161;
    request.timestamp_at = vantrel::test::UtcSeconds(2021, 7, 8);
    std::ofstream(package / "netkvm.cat", std::ios::binary) << vantrel::test::MakeCatalogue(pki, request);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "vantrel-catalog-bench";
  // Whatever folder is given is deleted here and again at the end, so it must hold nothing else
  // worth keeping.
  fs::remove_all(work);
  fs::create_directories(work);

  WriteRepeatedRealInfs(work / "real", 10'000);
  {
    // Each phase gets its own database file and a pool of one session.
    const auto pool = vantrel::service::OpenDatabasePool((work / "import.db").string(), 1);
    vantrel::catalogue::Catalogue store(*pool, work / "import.packages");
    const auto start = Clock::now();
    const auto report = store.Import(work / "real");
    const double seconds = Seconds(Clock::now() - start);
    std::printf("import: %d files, %ld entries, %zu skipped in %.2f s: %.0f files/s\n", report.files_read,
                report.entries, report.skipped.size(), seconds, report.files_read / seconds);
    // Times importing a folder that has not changed since the first import.
    const auto again = Clock::now();
    store.Import(work / "real");
    std::printf("import again (nothing changed): %.2f s\n", Seconds(Clock::now() - again));
  }

  {
    constexpr int kPackages = 1000;
    constexpr std::size_t kDriverBytes = 1 << 20;
    WriteSignedPackages(work / "signed", work / "roots.pem", kPackages, kDriverBytes);
    const auto pool = vantrel::service::OpenDatabasePool((work / "signed.db").string(), 1);
    vantrel::catalogue::Catalogue store(*pool, work / "signed.packages", vantrel::catalogue::TrustedRoots(work / "roots.pem"));
    const auto start = Clock::now();
    const auto report = store.Import(work / "signed");
    const double seconds = Seconds(Clock::now() - start);
    // signatures counts packages by status; a status no package reached is absent, which is why
    // the lookup is checked against end().
    const auto trusted = report.signatures.find(vantrel::catalogue::SignatureStatus::kTrusted);
    std::printf("import with signatures: %d packages (INF, 1 MiB driver, timestamped catalogue), %d trusted, in "
                "%.2f s: %.0f packages/s (zip archives built included)\n",
                report.files_read, trusted == report.signatures.end() ? 0 : trusted->second, seconds,
                report.files_read / seconds);
    // The signature checks alone: the catalogue verified, every file of the package hashed.
    const vantrel::catalogue::TrustedRoots roots(work / "roots.pem");
    // DecodeToUtf8 is handed this code page's FromAnsi as its converter for ANSI text.
    const vantrel::CodePage windows_1252("WINDOWS-1252");
    const auto checks = Clock::now();
    int trusted_again = 0;
    for (int i = 0; i < kPackages; ++i) {
      const vantrel::catalogue::PackageFolder folder(work / "signed" / ("vendor" + std::to_string(i)));
      const auto inf = vantrel::catalogue::InfDocument::Parse(vantrel::catalogue::InfDocument::DecodeToUtf8(
          FileBytes(folder.Path() / "netkvm.inf"), [&](std::string_view ansi) { return windows_1252.FromAnsi(ansi); }));
      // The current time is the check time, while the timestamp was fixed when the packages were
      // written.
      const auto signatures = vantrel::catalogue::CheckPackageSignatures(inf, "netkvm.inf", folder, roots, std::time(nullptr));
      // The bool adds 0 or 1, counting the packages whose For("") status is trusted.
      trusted_again += signatures.For("").status == vantrel::catalogue::SignatureStatus::kTrusted;
    }
    const double check_seconds = Seconds(Clock::now() - checks);
    std::printf("signature checks alone: %d of %d trusted in %.2f s: %.0f packages/s, %.0f MiB/s hashed\n", trusted_again,
                kPackages, check_seconds, kPackages / check_seconds, kPackages * (kDriverBytes >> 20) / check_seconds);
  }

  // 1,000 files of 1,000 models, the ranges BenchSubmission draws from.
  WriteLargeCatalogue(work / "large", 1000, 1000);
  const auto pool = vantrel::service::OpenDatabasePool((work / "large.db").string(), 1);
  vantrel::catalogue::Catalogue store(*pool, work / "large.packages");
  const auto start = Clock::now();
  const auto report = store.Import(work / "large");
  std::printf("large catalogue: %ld entries in %.2f s\n", store.EntryCount(), Seconds(Clock::now() - start));

  // The same devices are judged first with ID lists, then without them.
  for (const bool lists : {true, false}) {
    const vantrel::service::Submission submission = BenchSubmission(lists);
    std::vector<double> times;
    std::size_t page_bytes = 0;
    // 21 runs, so times[10] is the median; each run times judging and rendering the page together.
    for (int run = 0; run < 21; ++run) {
      const auto page_start = Clock::now();
      const auto results = vantrel::service::JudgeSubmission("{GUID}", submission, &store);
      page_bytes = vantrel::service::ResultsPage(results).size();
      times.push_back(Seconds(Clock::now() - page_start) * 1000);
    }
    std::sort(times.begin(), times.end());
    std::printf("results page, 100 devices %s, %ld entries: median %.2f ms (min %.2f, max %.2f), %zu bytes\n",
                lists ? "with ID lists" : "without lists (older clients)", store.EntryCount(), times[times.size() / 2],
                times.front(), times.back(), page_bytes);
  }
  fs::remove_all(work);
  return 0;
}
