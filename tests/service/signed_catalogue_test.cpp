// Signed driver packages: catalogue files made here by a test CA around a
// real INF file, read by the real import, and what the judge makes of them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "catalogue/authenticode_digest.h"
#include "catalogue/catalogue.h"
#include "catalogue/judgement.h"
#include "catalogue/signed_catalogue.h"
#include "service/test_database.h"
#include "service/test_signing.h"
#include "service/zip_entries.h"
#include "text/unicode.h"

namespace vantrel::catalogue {
namespace {

namespace fs = std::filesystem;
using test::Timestamp;

// The INF's file name in the test data. The package keeps it as its INF name, the download zip
// lists it, and invalid report lines start with "netkvm/" followed by it.
constexpr const char* kNetKvm = "virtio-win_kvm-guest-drivers-windows__NetKVM_netkvm@8bcdda0.inf";
// The most specific hardware ID of the netkvm device. NetKvmDevice puts it first, and the tests
// look offers up by it alone.
constexpr const char* kNetKvmId = "PCI\\VEN_1AF4&DEV_1000&SUBSYS_00011AF4&REV_00";

// A PE image of the project's own Windows build, when it is built.
std::optional<fs::path> WindowsProgram() {
  // Built from the VANTREL_WINDOWS_BUILD path, so a build with no Windows part finds no file here,
  // and the callers fall back or skip.
  const fs::path program = fs::path(VANTREL_WINDOWS_BUILD) / "src" / "tools" / "vantrel-inventory.exe";
  if (fs::exists(program)) return program;
  return std::nullopt;
}

// Reads the whole file in binary mode. If the file cannot be opened, the string comes back empty.
std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The netkvm package: its real INF, a driver (a PE image of the Windows build,
// else bytes), and a catalogue made to order.
class SignedPackage {
 public:
  // The folder must not hold these files yet: copy_file with default options throws when the
  // target exists, so each SignedPackage needs a fresh folder.
  explicit SignedPackage(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_);
    fs::copy_file(fs::path(VANTREL_TEST_DATA) / "inf" / kNetKvm, Inf());
    if (const auto program = WindowsProgram()) {
      fs::copy_file(*program, Driver());
    } else {
      // Without a Windows build, the driver is 100,000 copies of one byte. It is not a PE image,
      // so the digest code also gets a file of plain bytes.
      std::ofstream(Driver(), std::ios::binary) << std::string(100'000, '\x5A');
    }
  }
  [[nodiscard]] fs::path Inf() const { return folder_ / kNetKvm; }
  [[nodiscard]] fs::path Driver() const { return folder_ / "netkvm.sys"; }
  [[nodiscard]] fs::path CatalogueFile() const { return folder_ / "netkvm.cat"; }

  // Any files the caller put in the request are replaced by this package's INF and driver. The
  // catalogue is written over netkvm.cat, so signing again replaces the earlier signature. Later
  // edits to either file leave the catalogue out of step with them.
  void Sign(test::CatalogueRequest request) const {
    request.files = {Inf(), Driver()};
    std::ofstream(CatalogueFile(), std::ios::binary) << test::MakeCatalogue(test::SharedPki(), request);
  }

 private:
  fs::path folder_;
};

// Writes the shared test root as a PEM file in the folder and loads trusted roots from that file.
// A second call on the same folder overwrites the file.
TrustedRoots TestRoots(const fs::path& folder) {
  test::SharedPki().WriteRootPem(folder / "roots.pem");
  return TrustedRoots(folder / "roots.pem");
}

// The hardware IDs run from most to least specific, one per line, and the compatible IDs follow
// the same layout. The version and date describe the driver the device has installed.
service::UploadedDevice NetKvmDevice(std::string_view version, std::string_view date) {
  service::UploadedDevice device;
  device.bus = "PCI";
  device.vendor = "1AF4";
  device.product = "1000";
  device.hardware_ids = std::string(kNetKvmId) + "\nPCI\\VEN_1AF4&DEV_1000&SUBSYS_00011AF4\nPCI\\VEN_1AF4&DEV_1000";
  device.compatible_ids = "PCI\\VEN_1AF4&DEV_1000&REV_00\nPCI\\VEN_1AF4&DEV_1000\nPCI\\CC_020000\nPCI\\CC_0200";
  device.driver_version = version;
  device.driver_date = date;
  return device;
}

// The fields are set by position in the Values list below, so reordering them silently changes
// every case. Fields left out keep the defaults here: the sha256 digest, no timestamp, the usual
// signer and no change.
struct SignatureCase {
  const char* label;
  // What is done to the package once the catalogue is made.
  enum class Change { kNone, kDriverByte, kInfEdited, kCatalogueRemoved, kCatalogueGarbage } change = Change::kNone;
  bool expired_signer = false;
  // Signs with a certificate that does not chain to the test root, which the cases expect to be
  // reported as untrusted.
  bool stranger = false;
  Timestamp timestamp = Timestamp::kNone;
  const char* digest = "sha256";
  // The one status the import must report for the package, and also the status its offer must
  // carry.
  SignatureStatus status;
  const char* problem = "";  // what the problem says, in part
  // Passed to MakeCatalogue as the last request field. The case using it expects an expired
  // signer's timestamp to give it no trust.
  bool timestamp_over_other_bytes = false;
};

// Makes gtest print the case's label instead of its raw bytes.
void PrintTo(const SignatureCase& c, std::ostream* out) { *out << c.label; }

class Signatures : public testing::TestWithParam<SignatureCase> {};

TEST_P(Signatures, TheImportFindsTheStatusWindowsWould) {
  using Change = SignatureCase::Change;
  const SignatureCase& c = GetParam();
  test::TempDir dir;
  // The package sits one folder below the imported root, at catalogue/netkvm. This is why report
  // lines begin with "netkvm/".
  const SignedPackage package(dir.Path() / "catalogue" / "netkvm");
  // The signing time given to MakeCatalogue. The timestamped expired-signer cases count on it
  // lying within that signer's validity, and trusted timestamped cases must read it back as
  // signed_at.
  const std::int64_t in_2016 = test::UtcSeconds(2016, 6, 1);
  const test::TestPki& pki = test::SharedPki();
  package.Sign({c.stranger ? &pki.Stranger() : c.expired_signer ? &pki.ExpiredSigner() : &pki.Signer(),
                {}, c.digest, c.timestamp, in_2016, "Red Hat, Inc.", 0, c.timestamp_over_other_bytes});
  // Each change is made after signing, so the catalogue still describes the files as they were
  // signed.
  switch (c.change) {
    case Change::kNone: break;
    case Change::kDriverByte: {
      std::string bytes = FileBytes(package.Driver());
      // Flips the lowest bit of the middle byte. With the 100,000-byte fallback driver, that is
      // the byte at index 50,000, turning 0x5A into 0x5B.
      bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1);
      std::ofstream(package.Driver(), std::ios::binary) << bytes;
      break;
    }
    // Appending a comment line leaves the INF readable, so only the catalogue's digest of it stops
    // matching.
    case Change::kInfEdited: std::ofstream(package.Inf(), std::ios::app) << "\n; edited\n"; break;
    // The INF still names netkvm.cat, yet the file is gone. The case expects this to count as
    // unsigned, not invalid.
    case Change::kCatalogueRemoved: fs::remove(package.CatalogueFile()); break;
    // Bytes that are not a catalogue. The expected problem begins with the catalogue's name.
    case Change::kCatalogueGarbage: std::ofstream(package.CatalogueFile(), std::ios::binary) << "0\x82\x10\x00garbage"; break;
  }

  test::TestDatabase database(test::TestBackend::kSqlite);
  const auto pool = database.OpenPool();
  Catalogue store(*pool, dir.Path() / "packages", TestRoots(dir.Path()));
  // Imports everything under the catalogue folder, copying the packages into the "packages" folder
  // and checking the signature of each INF that names a catalogue.
  const ImportReport report = store.Import(dir.Path() / "catalogue");
  std::string found;
  // Lists every status and invalid line seen, so that a failure shows what the import found, not
  // just that the maps differ.
  for (const auto& [status, count] : report.signatures) found += std::string(SignatureStatusName(status)) + " ";
  for (const std::string& line : report.invalid) found += "; " + line;
  // Exactly one package with exactly one status: a second package or a second status would both
  // fail this check.
  EXPECT_EQ(report.signatures, (std::map<SignatureStatus, int>{{c.status, 1}})) << found;

  const std::vector<std::string> ids = {kNetKvmId};
  // Only kNetKvmId is asked for, so the single package must give exactly one ID key.
  const auto offers = store.OffersForIds(ids);
  ASSERT_EQ(offers.size(), 1u);
  const CatalogueOffer& offer = offers.begin()->second.front();
  EXPECT_EQ(SignatureStatusName(offer.signature.status), SignatureStatusName(c.status));
  if (c.status == SignatureStatus::kInvalid) {
    ASSERT_EQ(report.invalid.size(), 1u);
    EXPECT_NE(report.invalid[0].find(c.problem), std::string::npos) << report.invalid[0];
    // Every invalid line is prefixed with the INF's path relative to the imported folder and a
    // colon.
    EXPECT_TRUE(report.invalid[0].starts_with(std::string("netkvm/") + kNetKvm + ": ")) << report.invalid[0];
  } else {
    EXPECT_TRUE(report.invalid.empty());
  }
  if (c.status == SignatureStatus::kTrusted) {
    // The expired signer has a name of its own, which shows which certificate was checked.
    EXPECT_EQ(offer.signature.signer, c.expired_signer ? "Vantrel Test Hardware Publisher 2015" : "Vantrel Test Hardware Publisher");
    EXPECT_EQ(offer.signature.publisher, "Red Hat, Inc.") << "the program name the signature gives";
    // Without a timestamp, no signing time is checked.
    if (c.timestamp != Timestamp::kNone) {
      EXPECT_EQ(offer.signature.signed_at, in_2016);
    }
  }
}

using Change = SignatureCase::Change;
// Each case's label becomes its test name, so labels must be unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, Signatures,
    testing::Values(
        SignatureCase{"trusted", Change::kNone, false, false, Timestamp::kNone, "sha256", SignatureStatus::kTrusted},
        SignatureCase{"trusted_sha1", Change::kNone, false, false, Timestamp::kNone, "sha1", SignatureStatus::kTrusted},
        SignatureCase{"untrusted_root", Change::kNone, false, true, Timestamp::kNone, "sha256", SignatureStatus::kUntrusted},
        SignatureCase{"expired_signer_timestamped_within_its_validity", Change::kNone, true, false, Timestamp::kRfc3161,
                      "sha256", SignatureStatus::kTrusted},
        SignatureCase{"expired_signer_countersigned_within_its_validity", Change::kNone, true, false,
                      Timestamp::kCounterSignature, "sha256", SignatureStatus::kTrusted},
        SignatureCase{"expired_signer_without_timestamp", Change::kNone, true, false, Timestamp::kNone, "sha256",
                      SignatureStatus::kUntrusted},
        SignatureCase{"expired_signer_with_a_timestamp_of_other_bytes", Change::kNone, true, false, Timestamp::kRfc3161,
                      "sha256", SignatureStatus::kUntrusted, "", true},
        SignatureCase{"one_byte_of_the_driver_changed", Change::kDriverByte, false, false, Timestamp::kNone, "sha256",
                      SignatureStatus::kInvalid, "netkvm.sys is not the file the catalogue signed"},
        SignatureCase{"the_inf_edited_after_signing", Change::kInfEdited, false, false, Timestamp::kNone, "sha256",
                      SignatureStatus::kInvalid, " is not the file the catalogue signed"},
        SignatureCase{"catalogue_named_but_missing", Change::kCatalogueRemoved, false, false, Timestamp::kNone, "sha256",
                      SignatureStatus::kUnsigned},
        SignatureCase{"catalogue_of_garbage", Change::kCatalogueGarbage, false, false, Timestamp::kNone, "sha256",
                      SignatureStatus::kInvalid, "netkvm.cat: "}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// Two copies of the netkvm package: the vendor's, signed, and one with a later
// date and version whose catalogue is not there.
class SignedAndUnsigned : public test::BackendTest {
 protected:
  // BackendTest::SetUp may skip a PostgreSQL case, leaving database_ null. In that case the method
  // returns before anything uses it.
  void SetUp() override {
    BackendTest::SetUp();
    if (IsSkipped()) return;
    const SignedPackage vendor(catalogue_ / "vendor");
    // The vendor copy has a signed catalogue and no timestamp, which the lapse test below depends
    // on.
    vendor.Sign({&test::SharedPki().Signer()});
    // The copy folder gets only an INF: no catalogue file and no driver.
    fs::create_directories(catalogue_ / "copy");
    std::string inf = FileBytes(fs::path(VANTREL_TEST_DATA) / "inf" / kNetKvm);
    // The searched text is 18 characters long, and all 18 are replaced by the later date and
    // version. If the INF lacks that text, find returns npos and replace throws, which fails
    // SetUp.
    inf.replace(inf.find("03/15/2013,1.0.0.0"), 18, "01/01/2030,9.0.0.0");
    std::ofstream(catalogue_ / "copy" / "netkvm.inf", std::ios::binary) << inf;
    // pool_ is set before store_ because the store is built on it. Members are destroyed in
    // reverse order, so the store goes before the pool.
    pool_ = database_->OpenPool();
    store_.emplace(*pool_, dir_.Path() / "packages", TestRoots(dir_.Path()));
    store_->Import(catalogue_);
  }

  // Gathers the offers found under every ID key of the device into one list, then judges them
  // against a fixed Windows 10 AMD64 machine.
  Judgement JudgeNetKvm(const service::UploadedDevice& device) {
    std::vector<CatalogueOffer> offers;
    for (auto& [id, of_id] : store_->OffersForIds(IdKeysOf(device))) offers.insert(offers.end(), of_id.begin(), of_id.end());
    return Judge(device, WindowsOfUpload("10.0.19045", "AMD64", "10", "0"), offers);
  }

  test::TempDir dir_;
  // Initialised from dir_, which must stay declared above it for the path to be ready.
  fs::path catalogue_ = dir_.Path() / "catalogue";
  std::unique_ptr<service::SessionPool> pool_;
  std::optional<Catalogue> store_;
};

TEST_P(SignedAndUnsigned, TheSignedPackageOutranksALaterUnsignedOne) {
  const Judgement judgement = JudgeNetKvm(NetKvmDevice("0.9.0.0", "1-1-2012"));
  EXPECT_EQ(judgement.status, DriverStatus::kUpdateAvailable);
  ASSERT_TRUE(judgement.best);
  EXPECT_EQ(judgement.best->version_text, "1.0.0.0") << "not the unsigned 9.0.0.0 of 2030";
  EXPECT_EQ(judgement.rank, 0x00FF0000u);
  EXPECT_EQ(judgement.best->signature.signer, "Vantrel Test Hardware Publisher");

  // The download is what Windows' driver store takes: the INF, its catalogue, its driver.
  const PackageDownload download = store_->Download(judgement.best->package_id);
  // The zip holds the INF, the catalogue and the driver by their bare names, and nothing else.
  EXPECT_EQ(test::ZipEntries(download.zip), (std::set<std::string>{kNetKvm, "netkvm.cat", "netkvm.sys"}));
}

TEST_P(SignedAndUnsigned, AnInstalledDriverThatWindowsRanksBetterIsKept) {
  // Removes the signed copy and imports again, so that only the unsigned copy is offered.
  fs::remove_all(catalogue_ / "vendor");
  store_->Import(catalogue_);
  service::UploadedDevice device = NetKvmDevice("1.0.0.0", "3-15-2013");
  // The lower-case form of kNetKvmId. The test expects it to match the installed driver to that
  // ID.
  device.matching_id = "pci\\ven_1af4&dev_1000&subsys_00011af4&rev_00";
  const Judgement judgement = JudgeNetKvm(device);
  EXPECT_EQ(judgement.status, DriverStatus::kInstalledOutranks);
  EXPECT_EQ(judgement.reason, "the catalogue's driver is not signed");
  EXPECT_EQ(judgement.rank, 0xC0FF0000u) << "unsigned, no install section for NT";
  EXPECT_EQ(judgement.installed_rank, 0x00FF0000u);

  // Without the installed driver's match, dates decide as they always did.
  device.matching_id.clear();
  // Cleared, the installed driver has no rank to weigh, so the later date of the unsigned copy
  // gives an update.
  EXPECT_EQ(JudgeNetKvm(device).status, DriverStatus::kUpdateAvailable);
}

TEST_P(SignedAndUnsigned, RootsGivenLaterHaveThePackagesCheckedAgain) {
  const auto trusted = [this] {
    const std::vector<std::string> ids = {kNetKvmId};
    for (const auto& [id, offers] : store_->OffersForIds(ids)) {
      for (const CatalogueOffer& offer : offers) {
        if (offer.inf == "vendor/" + std::string(kNetKvm)) return offer.signature.status == SignatureStatus::kTrusted;
      }
    }
    return false;
  };
  ASSERT_TRUE(trusted());
  // Rebuilt without test roots, the store must treat the changed roots as a reason to check every
  // package again.
  store_.emplace(*pool_, dir_.Path() / "packages");  // the system's roots alone
  const ImportReport without = store_->Import(catalogue_);
  // The copy's INF also names a catalogue, even though its catalogue file is missing, so it is
  // counted too.
  EXPECT_EQ(without.files_read, 2) << "both INF files name a catalogue, and are checked again";
  EXPECT_FALSE(trusted());
  store_.emplace(*pool_, dir_.Path() / "packages", TestRoots(dir_.Path()));
  store_->Import(catalogue_);
  EXPECT_TRUE(trusted());
  // With the same roots as the last import, nothing is read again.
  EXPECT_EQ(store_->Import(catalogue_).files_read, 0) << "the same roots again: nothing to check";
}

// Trusted without a timestamp holds only while the signer's certificate does:
// once it lapses, the next import checks the package again.
TEST_P(SignedAndUnsigned, ASignatureWithoutATimestampIsCheckedAgainOnceItLapses) {
  const std::vector<std::string> ids = {kNetKvmId};
  const auto status = [&] {
    for (const auto& [id, offers] : store_->OffersForIds(ids)) {
      for (const CatalogueOffer& offer : offers) {
        if (offer.inf == "vendor/" + std::string(kNetKvm)) return offer.signature.status;
      }
    }
    return SignatureStatus::kInvalid;
  };
  ASSERT_EQ(status(), SignatureStatus::kTrusted);
  // Twenty 365-day years, or 630,720,000 seconds, past now. This is later than the test signer's
  // certificate is expected to last.
  const std::int64_t in_twenty_years = std::time(nullptr) + std::int64_t{20} * 365 * 24 * 3600;
  // Import takes the current time as its second argument. Only the untimestamped vendor package is
  // checked again; the unsigned copy is not.
  EXPECT_EQ(store_->Import(catalogue_, in_twenty_years).files_read, 1) << "the lapsed one alone";
  EXPECT_EQ(status(), SignatureStatus::kUntrusted);
}

VANTREL_ON_BOTH_BACKENDS(SignedAndUnsigned);

TEST(SignedCatalogue, TheDigestIsOverTheListWithoutItsTagAsAuthenticodeSigns) {
  // Signed over the whole encoding, as a generic PKCS #7 signer would sign, it does not verify.
  test::TempDir dir;
  const SignedPackage package(dir.Path());
  package.Sign({&test::SharedPki().Signer()});
  const std::string good = FileBytes(package.CatalogueFile());
  const auto roots = TestRoots(dir.Path());
  // Wraps the string's bytes for ReadSignedCatalogue without copying them, so the string must
  // outlive each call.
  const auto bytes = [](const std::string& text) { return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()); };
  const CatalogueSignature sound = ReadSignedCatalogue(bytes(good), roots, std::time(nullptr));
  EXPECT_EQ(sound.status, SignatureStatus::kTrusted) << sound.problem;
  EXPECT_EQ(sound.list.Digests(), "sha256");
  EXPECT_EQ(sound.list.members.at("sha256").size(), 2u);
  // The driver's entry is its Authenticode digest, not a digest of its raw bytes.
  EXPECT_TRUE(sound.list.members.at("sha256").contains(AuthenticodeDigest(package.Driver(), "sha256")));

  test::CatalogueRequest generic{&test::SharedPki().Signer()};
  generic.files = {package.Inf()};
  // Has MakeCatalogue compute the digest over the encoding with its tag, which this reader must
  // reject.
  generic.digest_with_tag = true;
  const CatalogueSignature mismatched =
      ReadSignedCatalogue(bytes(test::MakeCatalogue(test::SharedPki(), generic)), roots, std::time(nullptr));
  EXPECT_EQ(mismatched.status, SignatureStatus::kInvalid);
  EXPECT_EQ(mismatched.problem, "the signed content does not match its signature");

  // Every byte cut off the end is a broken file, never a crash.
  for (std::size_t size = 0; size < good.size(); size += 97) {
    const CatalogueSignature cut = ReadSignedCatalogue(bytes(good.substr(0, size)), roots, std::time(nullptr));
    EXPECT_EQ(cut.status, SignatureStatus::kInvalid) << size;
  }
}

// The installed driver, matched by the device's first hardware ID, against one
// catalogue entry newer or older than it: Windows chooses by rank first.
TEST(InstalledDriver, IsWeighedByRankAsWindowsWeighsIt) {
  // One catalogue entry per case, judged alone against the same installed driver.
  struct Case {
    const char* label;
    const char* id;  // the entry's
    SignatureStatus signature;
    std::uint32_t feature_score;
    const char* date;
    DriverStatus status;
    const char* reason;
  };
  const Case cases[] = {
      {"newer_same_rank", kNetKvmId, SignatureStatus::kTrusted, kNoFeatureScore, "1/1/2020", DriverStatus::kUpdateAvailable, ""},
      {"newer_unsigned", kNetKvmId, SignatureStatus::kUnsigned, kNoFeatureScore, "1/1/2020",
       DriverStatus::kInstalledOutranks, "the catalogue's driver is not signed"},
      {"newer_untrusted", kNetKvmId, SignatureStatus::kUntrusted, kNoFeatureScore, "1/1/2020",
       DriverStatus::kInstalledOutranks, "the catalogue's driver is signed by a signer not trusted here"},
      {"newer_by_a_compatible_id", "PCI\\VEN_1AF4&DEV_1000&REV_00", SignatureStatus::kTrusted, kNoFeatureScore,
       "1/1/2020", DriverStatus::kInstalledOutranks, "the catalogue's driver matches only a compatible ID"},
      {"newer_by_a_less_specific_hardware_id", "PCI\\VEN_1AF4&DEV_1000", SignatureStatus::kTrusted, kNoFeatureScore,
       "1/1/2020", DriverStatus::kInstalledOutranks, "the catalogue's driver matches a less specific ID"},
      {"older_but_a_better_feature_score", kNetKvmId, SignatureStatus::kTrusted, 0x10, "1/1/2010",
       DriverStatus::kUpdateAvailable, ""},
      {"older_same_rank", kNetKvmId, SignatureStatus::kTrusted, kNoFeatureScore, "1/1/2010", DriverStatus::kUpToDate, ""},
  };
  service::UploadedDevice device = NetKvmDevice("1.0.0.0", "3-15-2013");
  device.matching_id = kNetKvmId;
  for (const Case& c : cases) {
    CatalogueOffer offer;
    offer.id = c.id;
    offer.id_key = AsciiUpper(c.id);
    offer.feature_score = c.feature_score;
    offer.signature.status = c.signature;
    offer.nt_install = true;
    offer.date = ParseInfDate(c.date);
    offer.version = ParseDriverVersion("2.0.0.0");
    // A span over the single offer, rebuilt for each case.
    const Judgement judgement = Judge(device, WindowsOfUpload("10.0.19045", "AMD64", "10", "0"), std::span(&offer, 1));
    EXPECT_EQ(StatusName(judgement.status), StatusName(c.status)) << c.label;
    EXPECT_EQ(judgement.reason, c.reason) << c.label;
    EXPECT_EQ(judgement.installed_rank, 0x00FF0000u) << c.label;
  }
}

TEST(SignedCatalogue, ASignersNameIsValidTextWhateverItHolds) {
  test::TempDir dir;
  const SignedPackage package(dir.Path());
  package.Sign({&test::SharedPki().NulNamedSigner()});
  const std::string bytes = FileBytes(package.CatalogueFile());
  const CatalogueSignature signature =
      ReadSignedCatalogue(Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), TestRoots(dir.Path()),
                          std::time(nullptr));
  EXPECT_EQ(signature.status, SignatureStatus::kTrusted) << signature.problem;
  // Whatever the signer's name held between the two words comes back as these three bytes, so the
  // stored text holds no NUL.
  EXPECT_EQ(signature.signer, "Vantrel\xEF\xBF\xBDHidden") << "no NUL reaches the database or the page";
}

TEST(AuthenticodeDigest, APeImageHasTheDigestOsslsigncodeSigns) {
  const auto program = WindowsProgram();
  // The test needs both a Windows build and the signing tool, and skips when either is missing.
  if (!program) GTEST_SKIP() << "no Windows build";
  if (std::system("command -v osslsigncode >/dev/null") != 0) GTEST_SKIP() << "no osslsigncode";
  test::TempDir dir;
  test::TestPki::WritePem(test::SharedPki().Signer(), dir.Path() / "signer.pem", dir.Path() / "signer.key");
  const fs::path signed_program = dir.Path() / "signed.exe";
  // Signs the build's program with the test signer and sha256, then extracts the signature to
  // signature.der. Paths are wrapped in single quotes for the shell.
  const std::string sign = "osslsigncode sign -certs '" + (dir.Path() / "signer.pem").string() + "' -key '" +
                           (dir.Path() / "signer.key").string() + "' -h sha256 -in '" + program->string() + "' -out '" +
                           signed_program.string() + "' >/dev/null && osslsigncode extract-signature -in '" +
                           signed_program.string() + "' -out '" + (dir.Path() / "signature.der").string() + "' >/dev/null";
  ASSERT_EQ(std::system(sign.c_str()), 0);
  // The digest that the extracted signature's indirect data records for the program.
  const std::string signed_digest = test::IndirectDataDigest(FileBytes(dir.Path() / "signature.der"));
  EXPECT_EQ(AuthenticodeDigest(*program, "sha256"), signed_digest);
  EXPECT_EQ(AuthenticodeDigest(signed_program, "sha256"), signed_digest)
      << "the embedded signature and the checksum it changes are left out";
  // If the two digests matched, the comparisons above would not show that the special Authenticode
  // digest is used.
  EXPECT_NE(AuthenticodeDigest(*program, "sha256"), Sha256OfFile(*program)) << "not the digest of the bytes";
}

}  // namespace
}  // namespace vantrel::catalogue
