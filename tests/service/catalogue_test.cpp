// The driver catalogue: the INF reader on written and real files, the
// judgement of each status, and the import's bookkeeping.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_walk.h"
#include "catalogue/judgement.h"
#include "real_hives.h"
#include "service/test_database.h"
#include "text/code_page.h"
#include "text/unicode.h"

namespace vantrel::catalogue {
namespace {

// Tests the INF reader, the judging of a device's driver status, and the catalogue's import and
// folder walk. Read turns raw bytes into a DriverPackage by decoding them to UTF-8, parsing the
// InfDocument and reading its models. A Windows-1252 code page supplies the conversion of ANSI
// text. The judging cases build an UploadedDevice and its CatalogueOffers with small helpers, pass
// them through WindowsOfUpload and Judge, and check the status, the best entry and its rank. The
// import tests copy real INF files into a temporary folder and run the same steps on each database
// backend, importing again after removing, changing and adding files. The walk fixture builds a
// folder of links, loops, a pipe, an odd name and an overdeep tree, and checks what ListCatalogue
// keeps and passes over.
const std::filesystem::path kRealInfs = std::filesystem::path(VANTREL_TEST_DATA) / "inf";

// Every reader test goes through this one path (decode, parse, read), so an encoding case and a
// syntax case differ only in the bytes they give.
DriverPackage Read(std::string_view bytes) {
  const CodePage windows_1252("WINDOWS-1252");
  return ReadDriverPackage(InfDocument::Parse(
      InfDocument::DecodeToUtf8(bytes, [&](std::string_view ansi) { return windows_1252.FromAnsi(ansi); })));
}

std::string FileText(const std::filesystem::path& file) {
  // Opened in binary so CR, LF and byte-order-mark bytes reach the decoder exactly as stored.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only right for ASCII input: each char becomes two bytes with a zero high byte after the
// byte-order mark; "A" big-endian gives FE FF 00 41, little-endian FF FE 41 00.
std::string Utf16(std::string_view ascii, bool big_endian) {
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : ascii) {
    // The brace form keeps the NUL byte as a real char; building from a C string literal would
    // stop at it.
    out += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return out;
}

// CRLF line ends; the undecorated line lists two IDs and the NTamd64 line one, so the package has
// three entries; Provider and descriptions come from %Vendor% and %Nic% in [Strings].
constexpr std::string_view kSmallInf =
    "[Version]\r\n"
    "Signature=\"$Windows NT$\"\r\n"
    "Provider=%Vendor%\r\n"
    "DriverVer=6/21/2006,6.02.8105\r\n"
    "[Manufacturer]\r\n"
    "%Vendor%=Models,NTamd64.10.0...16299\r\n"
    "[Models]\r\n"
    "%Nic% = Nic_Install, PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086, PCI\\VEN_8086&DEV_100E\r\n"
    "[Models.NTamd64.10.0...16299]\r\n"
    "%Nic% = Nic_Install, pci\\ven_8086&dev_100f\r\n"
    "[Strings]\r\n"
    "Vendor=\"Example Networks\"\r\n"
    "Nic=\"Gigabit Adapter\"\r\n";

TEST(InfReader, ReadsTheModelsWithTheirDriverAndDecoration) {
  const DriverPackage package = Read(kSmallInf);
  EXPECT_EQ(package.provider, "Example Networks");
  // One entry per ID, not per line: the first model line yields two.
  ASSERT_EQ(package.entries.size(), 3u) << "one entry per ID of a line";
  const ModelEntry& undecorated = package.entries[0];
  EXPECT_EQ(undecorated.device, (DeviceKey{"PCI", "8086", "100E"}));
  EXPECT_EQ(undecorated.id, "PCI\\VEN_8086&DEV_100E&SUBSYS_001E8086");
  EXPECT_EQ(package.entries[1].id, "PCI\\VEN_8086&DEV_100E");
  // The second ID of its line, so position 1; position 0 is the line's hardware ID.
  EXPECT_EQ(package.entries[1].line_position, 1u);
  EXPECT_EQ(undecorated.description, "Gigabit Adapter");
  // An undecorated section sets no minimum Windows.
  EXPECT_EQ(undecorated.os, OsRequirement{});
  EXPECT_EQ(undecorated.date, (DriverDate{2006, 6, 21}));
  // Leading zeros drop and a missing fourth part reads as 0, while version_text keeps the file's
  // own spelling.
  EXPECT_EQ(undecorated.version, ParseDriverVersion("6.2.8105.0")) << "6.02.8105 is 6.2.8105.0";
  EXPECT_EQ(undecorated.version_text, "6.02.8105");
  const ModelEntry& decorated = package.entries[2];
  // The lower-case pci\ven_8086&dev_100f still yields upper-case key fields and id_key.
  EXPECT_EQ(decorated.device, (DeviceKey{"PCI", "8086", "100F"})) << "IDs match without regard to case";
  EXPECT_EQ(decorated.id_key, "PCI\\VEN_8086&DEV_100F");
  // "NTamd64.10.0...16299" gives major 10, minor 0 and build 16299; the empty fields between the
  // dots are skipped.
  EXPECT_EQ(decorated.os, (OsRequirement{10, 0, 16299}));
  EXPECT_EQ(undecorated.architecture, "");
  EXPECT_EQ(decorated.architecture, "amd64");
}

TEST(InfReader, TheArchitectureOfADecoration) {
  // The architecture follows "NT" whatever its case, with surrounding spaces ignored; a decoration
  // with only a version, a $ARCH$ placeholder or an unlisted name like mips yields none.
  const std::pair<const char*, const char*> cases[] = {
      {"NTamd64.10.0...16299", "amd64"}, {"NTx86", "x86"},   {"ntARM64.10.0", "arm64"}, {"NT", ""},
      {"NT.6.1", ""},                    {"NT$ARCH$", ""},   {" NTia64 ", "ia64"},       {"NTmips", ""}};
  for (const auto& [decoration, architecture] : cases) {
    EXPECT_EQ(DecorationArchitecture(decoration), architecture) << decoration;
  }
}

TEST(InfReader, EveryIdOfALineWithItsPlaceAndFeatureScore) {
  const DriverPackage package = Read(
      "[Version]\nSignature=\"$Windows NT$\"\nDriverVer=01/01/1900,0.0.0.0\n[Manufacturer]\nX=Models\n[Models]\n"
      "Generic = Install, PCI\\VEN_1234&DEV_0001, PCI\\VEN_8086&DEV_2000, PCI\\CC_0300\n"
      "Exact = Scored, PCI\\VEN_8086&DEV_1000&SUBSYS_1, pci\\ven_8086&dev_1000&subsys_1\n"
      "[Scored.NTamd64]\nFeatureScore=0x80\n");
  // The two SUBSYS_1 IDs differ only in case, so they share an id_key and count once.
  ASSERT_EQ(package.entries.size(), 4u) << "an ID listed twice on a line is one entry";
  std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> entries;
  for (const ModelEntry& entry : package.entries) entries.emplace_back(entry.id, entry.line_position, entry.feature_score);
  // 0xFF is the score of a line with no FeatureScore; the Scored line takes 0x80 from
  // [Scored.NTamd64]. Each line numbers its own IDs from 0.
  EXPECT_EQ(entries, (std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>>{
                         {"PCI\\VEN_1234&DEV_0001", 0, 0xFF},
                         {"PCI\\VEN_8086&DEV_2000", 1, 0xFF},
                         {"PCI\\CC_0300", 2, 0xFF},
                         {"PCI\\VEN_8086&DEV_1000&SUBSYS_1", 0, 0x80}}));
  // PCI\CC_0300 carries no VEN or DEV, so its DeviceKey stays empty.
  EXPECT_EQ(package.entries[2].device, DeviceKey{}) << "a class code names no vendor's device";
  EXPECT_EQ(package.entries[3].date, (DriverDate{1900, 1, 1})) << "kept as the file writes it";

  // Microsoft's display sample writes its score without the 0x prefix.
  const DriverPackage display = Read(FileText(kRealInfs / "microsoft_Windows-driver-samples__video_KMDOD_Sample_sampledisplay.inf"));
  ASSERT_FALSE(display.entries.empty());
  // Every entry of that file must read 0xF9, i.e. the hex value even without a prefix.
  for (const ModelEntry& entry : display.entries) EXPECT_EQ(entry.feature_score, 0xF9u) << entry.id;
}

// One encoding of kSmallInf: label names the test instance, bytes are what Read receives.
struct EncodingCase {
  const char* label;
  std::string bytes;
};

// googletest prints the parameter through this, so a failure shows the label and not raw UTF-16
// bytes.
void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.label; }

class InfEncodings : public testing::TestWithParam<EncodingCase> {};

// Each encoding must come out as the same package kSmallInf gives in Windows-1252.
TEST_P(InfEncodings, GiveTheSameCatalogue) {
  const DriverPackage package = Read(GetParam().bytes);
  ASSERT_EQ(package.entries.size(), 3u);
  EXPECT_EQ(package.provider, "Example Networks");
  EXPECT_EQ(package.entries[0].description, "Gigabit Adapter");
}

// The name lambda uses the label as the instance name; googletest accepts only letters, digits and
// underscores there, hence the snake_case labels.
INSTANTIATE_TEST_SUITE_P(Cases, InfEncodings,
                         testing::Values(EncodingCase{"windows_1252", std::string(kSmallInf)},
                                         EncodingCase{"utf8_bom", "\xEF\xBB\xBF" + std::string(kSmallInf)},
                                         EncodingCase{"utf16le_bom", Utf16(kSmallInf, false)},
                                         EncodingCase{"utf16be_bom", Utf16(kSmallInf, true)}),
                         [](const auto& param_info) { return std::string(param_info.param.label); });

TEST(InfReader, SyntaxOfRealFiles) {
  // Covers text before any section, comments after values, case-insensitive and repeated section
  // names, quoted values, doubled quotes, %strings% from a localized Strings section and a
  // backslash continuation.
  const DriverPackage package = Read(
      "junk before any section\n"
      "[version] ; a comment\n"
      "PROVIDER = \"Maker; Inc., Ltd\" ; quoted: the ; and , are text\n"
      "DriverVer = %D%,1.2.\\\n"
      "3.4\n"
      "[VERSION]\n"
      "Class = Net\n"
      "[manufacturer]\n"
      "\"Maker\" = M\n"
      "[M]\n"
      "\"A \"\"quoted\"\" name\" = Install, USB\\VID_0547&PID_1002&MI_00 ; interface IDs serve the device\n"
      "Missing ID = Install\n"
      "%Undefined% = Install, HID\\VID_046D&PID_C52B\n"
      "[Install.NT]\n"
      "DriverVer = 12/31/2020,2.0\n"
      "[Strings.0409]\n"
      "D = 1/2/2003\n");
  // Inside quotes the ; and , are text, not a comment or a separator.
  EXPECT_EQ(package.provider, "Maker; Inc., Ltd");
  EXPECT_EQ(package.class_name, "Net") << "a repeated section is merged";
  // "Missing ID = Install" names no ID, so it adds no entry.
  ASSERT_EQ(package.entries.size(), 2u);
  EXPECT_EQ(package.entries[0].description, "A \"quoted\" name");
  // The MI_00 part of the USB ID does not change the vendor and product key.
  EXPECT_EQ(package.entries[0].device, (DeviceKey{"USB", "0547", "1002"}));
  // The [Install.NT] DriverVer replaces the [Version] one, both for the date and for the version
  // text.
  EXPECT_EQ(package.entries[0].date, (DriverDate{2020, 12, 31})) << "the install section's DriverVer wins";
  EXPECT_EQ(package.entries[0].version_text, "2.0");
  EXPECT_EQ(package.entries[1].description, "%Undefined%") << "an undefined string stays as written";
  EXPECT_EQ(package.entries[1].device, (DeviceKey{"HID", "046D", "C52B"}));
}

TEST(InfReader, VersionSectionDriverVerWithStringsAndContinuation) {
  // Here [Version] alone gives DriverVer: %D% resolves through [Strings] and "1.2.\" continues on
  // the next line.
  const DriverPackage package = Read(
      "[Version]\nDriverVer = %D%,1.2.\\\n3.4\n[Manufacturer]\nM\n[M]\nx = i, PCI\\VEN_1234&DEV_5678\n"
      "[Strings]\nD = 1/2/2003\n");
  ASSERT_EQ(package.entries.size(), 1u);
  // Month comes first: 1/2/2003 is 2 January.
  EXPECT_EQ(package.entries[0].date, (DriverDate{2003, 1, 2})) << "one-digit month and day";
  EXPECT_EQ(package.entries[0].version_text, "1.2.3.4") << "continued on the next line";
}

// text is a function so the large inputs are only built when their instance runs.
struct HostileCase {
  const char* label;
  std::function<std::string()> text;
  const char* reason;  // empty: read, within its bounds
};

void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.label; }

class HostileInfs : public testing::TestWithParam<HostileCase> {};

// Passes either way: a successful read must have no reason and at most one entry; an InfError must
// carry its reason. An empty reason matches any message through find, but then EXPECT_STRNE fails,
// so a case meant to be read cannot pass by throwing.
TEST_P(HostileInfs, AreRefusedWithAReasonOrReadWithinBounds) {
  try {
    const DriverPackage package = Read(GetParam().text());
    EXPECT_STREQ(GetParam().reason, "") << "read";
    EXPECT_LE(package.entries.size(), 1u);
  } catch (const InfError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().reason), std::string::npos) << error.what();
    EXPECT_STRNE(GetParam().reason, "");
  }
}

// huge_line holds a 100,000-char value; endless_continuation joins 40,000 backslash lines into one
// long logical line; both are refused as "longer than". The two last cases must be read without an
// InfError.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileInfs,
    testing::Values(
        HostileCase{"huge_line", [] { return "[Version]\nProvider=" + std::string(100'000, 'x') + "\n"; }, "longer than"},
        HostileCase{"endless_continuation", [] { return "[Version]\nProvider=a\\\n" + std::string(40'000, '\\') + "\n" +
                                                         std::string(40'000, 'b'); },
                    "longer than"},
        HostileCase{"string_bomb",
                    [] {
                      // 2000 %S% references on one line, each expanding to 1000 chars, would grow
                      // the line to about 2,000,000 chars, so the reader must refuse it with
                      // "grows past".
                      std::string line = "[Manufacturer]\nM\n[M]\n";
                      line += std::string(2000, ' ') + "x = i, ";
                      for (int i = 0; i < 2000; ++i) line += "%S%";
                      return line + "\n[Strings]\nS=\"" + std::string(1000, 's') + "\"\n";
                    },
                    "grows past"},
        HostileCase{"too_many_sections",
                    [] {
                      std::string text;
                      // 25,000 distinct section names, to be refused with a reason mentioning
                      // sections.
                      for (int i = 0; i < 25'000; ++i) text += "[s" + std::to_string(i) + "]\n";
                      return text;
                    },
                    "sections"},
        HostileCase{"undefined_strings_and_no_ids",
                    [] { return std::string("[Manufacturer]\n%A%=%B%\n[%B%]\n%C%=%D%, %E%\n"); }, ""},
        HostileCase{"nul_bytes_and_garbage", [] { return std::string("[Ver\0sion]\n\xff\xfe=\0\0,,,\n[M\n", 22); }, ""}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// A PCI device with the given installed version and date and no ID lists: only its vendor and
// product identify it.
service::UploadedDevice Device(std::string vendor, std::string product, std::string version, std::string date) {
  service::UploadedDevice device;
  device.bus = "PCI";
  device.vendor = std::move(vendor);
  device.product = std::move(product);
  device.driver_version = std::move(version);
  device.driver_date = std::move(date);
  return device;
}

// A device as a current client uploads it: with its ID lists.
service::UploadedDevice Listed(service::UploadedDevice device, const std::vector<std::string>& hardware,
                               const std::vector<std::string>& compatible) {
  // Pairs each destination field with its source list and joins the IDs with newlines, adding a
  // separator only after the first; {"a","b"} becomes "a\nb".
  for (const auto& [joined, ids] : {std::pair{&device.hardware_ids, &hardware}, std::pair{&device.compatible_ids, &compatible}}) {
    for (const std::string& id : *ids) *joined += (joined->empty() ? "" : "\n") + id;
  }
  return device;
}

// The lists of a real NIC, as the Windows 10 hive of tests/data has them for its kind.
service::UploadedDevice Nic(std::string version, std::string date) {
  // Most specific first; the positions feed the identifier scores below: PCI\VEN_8086&DEV_10D3 is
  // compatible ID 1 and PCI\CC_0200 compatible ID 6.
  return Listed(Device("8086", "10D3", std::move(version), std::move(date)),
                {"PCI\\VEN_8086&DEV_10D3&SUBSYS_07D015AD&REV_00", "PCI\\VEN_8086&DEV_10D3&SUBSYS_07D015AD",
                 "PCI\\VEN_8086&DEV_10D3&CC_020000", "PCI\\VEN_8086&DEV_10D3&CC_0200"},
                {"PCI\\VEN_8086&DEV_10D3&REV_00", "PCI\\VEN_8086&DEV_10D3", "PCI\\VEN_8086&CC_020000",
                 "PCI\\VEN_8086&CC_0200", "PCI\\VEN_8086", "PCI\\CC_020000", "PCI\\CC_0200"});
}

// A device key Windows found no driver for, as the clients send it.
service::UploadedDevice WithoutDriver(service::UploadedDevice device) {
  device.has_driver = false;
  return device;
}

// A composite phone and its second interface.
service::UploadedDevice Phone(bool interface_node) {
  // Device sets PCI, so the bus is changed to USB here; the interface node lists IDs with MI_01
  // and its parent lists them without.
  service::UploadedDevice device = Device("18D1", "4EE2", "1.0", "1-1-2019");
  device.bus = "USB";
  if (interface_node) {
    return Listed(device, {"USB\\VID_18D1&PID_4EE2&REV_0223&MI_01", "USB\\VID_18D1&PID_4EE2&MI_01"},
                  {"USB\\Class_FF&SubClass_42&Prot_01", "USB\\Class_FF&SubClass_42", "USB\\Class_FF"});
  }
  return Listed(device, {"USB\\VID_18D1&PID_4EE2&REV_0223", "USB\\VID_18D1&PID_4EE2"},
                {"USB\\DevClass_00&SubClass_00&Prot_00", "USB\\DevClass_00&SubClass_00", "USB\\DevClass_00",
                 "USB\\COMPOSITE"});
}

// An entry of a model line: `id` at `line_position` (0: the line's hardware ID).
CatalogueOffer Offer(std::string_view date, std::string_view version, OsRequirement os = {},
                     std::string_view id = "PCI\\VEN_1AF4&DEV_1000", std::uint32_t line_position = 0,
                     std::uint32_t feature_score = kNoFeatureScore) {
  // id_key is the upper-cased id, as the reader stores it. An empty date or version parses as
  // undated or unversioned, which the undated cases rely on. The signature is trusted, so the
  // signature part of the rank is kTrustedSignatureScore.
  CatalogueOffer offer;
  offer.id = id;
  offer.id_key = AsciiUpper(id);
  offer.line_position = line_position;
  offer.feature_score = feature_score;
  offer.date = ParseInfDate(date);
  offer.version = ParseDriverVersion(version);
  offer.version_text = version;
  offer.os = os;
  offer.signature.status = SignatureStatus::kTrusted;
  return offer;
}

// An entry of a models section for one architecture.
CatalogueOffer ForArchitecture(std::string_view architecture, std::string_view date, std::string_view version) {
  CatalogueOffer offer = Offer(date, version);
  offer.architecture = architecture;
  return offer;
}

// An entry that lists the device only among its compatible IDs.
CatalogueOffer Compatible(std::string_view date, std::string_view version) {
  // line_position 1 makes the same ID the line's second one, i.e. one of its compatible IDs.
  return Offer(date, version, {}, "PCI\\VEN_1AF4&DEV_1000", 1);
}

CatalogueOffer ForId(std::string_view id, std::string_view date, std::string_view version, std::uint32_t line_position = 0,
                     std::uint32_t feature_score = kNoFeatureScore) {
  return Offer(date, version, {}, id, line_position, feature_score);
}

// One judging case: rank is the expected winner's rank as eight hex digits, and the last three
// fields stand for what newer clients send beside the OS string.
struct JudgeCase {
  const char* label;
  service::UploadedDevice device;
  std::vector<CatalogueOffer> offers;
  const char* os;
  DriverStatus status;
  const char* best_version;  // nullptr: none
  const char* rank = "";     // the best entry's, when given
  // What newer clients send beside the OS field; empty: not sent.
  const char* architecture = "";
  const char* os_major = "";
  const char* os_minor = "";
};

void PrintTo(const JudgeCase& c, std::ostream* out) { *out << c.label; }

class Judging : public testing::TestWithParam<JudgeCase> {};

// Statuses are compared by name so a failure prints readable names.
TEST_P(Judging, GivesTheStatus) {
  const JudgeCase& c = GetParam();
  const Judgement judgement = Judge(c.device, WindowsOfUpload(c.os, c.architecture, c.os_major, c.os_minor), c.offers);
  EXPECT_EQ(StatusName(judgement.status), StatusName(GetParam().status));
  if (GetParam().best_version == nullptr) {
    EXPECT_FALSE(judgement.best);
  } else {
    ASSERT_TRUE(judgement.best);
    EXPECT_EQ(judgement.best->version_text, GetParam().best_version);
    // Only checked when the case gives a rank.
    if (*c.rank != '\0') {
      char rank[16];
      // "0x" plus eight hex digits plus the NUL is 11 chars, within the 16-byte buffer.
      std::snprintf(rank, sizeof rank, "0x%08X", judgement.rank);
      EXPECT_EQ(std::string(rank), c.rank);
    }
  }
}

TEST(Ranking, IdentifierScoresAndRanksAsWindowsGivesThem) {
  struct Case {
    IdKind device_kind;
    std::size_t device_position;
    std::uint32_t line_position;
    std::uint32_t score;
  };
  const Case cases[] = {
      {IdKind::kHardware, 0, 0, 0x0000},   {IdKind::kHardware, 3, 0, 0x0003},   {IdKind::kHardware, 1, 1, 0x1001},
      {IdKind::kHardware, 1, 4, 0x1001},   {IdKind::kCompatible, 1, 0, 0x2001}, {IdKind::kCompatible, 0, 1, 0x3000},
      {IdKind::kCompatible, 4, 3, 0x3204}, {IdKind::kCompatible, 6, 0, 0x2006},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdentifierScore(c.device_kind, c.device_position, c.line_position), c.score)
        << c.device_position << " " << c.line_position;
  }
  // The rank packs the signature score in the top byte, the feature score in the next and the
  // identifier score in the low 16 bits; a trusted signature is 0, so 0xFF and 0x2001 give
  // 0x00FF2001.
  EXPECT_EQ(DriverRank(kTrustedSignatureScore, kNoFeatureScore, 0x2001), 0x00FF2001u);
  EXPECT_EQ(DriverRank(kTrustedSignatureScore, 0x80, 0x0001), 0x00800001u);
  EXPECT_EQ(DriverRank(0xC0, kNoFeatureScore, 0x0001), 0xC0FF0001u);
}

// The lower rank wins: a 0x00FF0001 OEM line beats a newer 0x00FF2001 generic one, and a feature
// score of 0 at 0x00002001 beats both. Equal ranks go by date and then by version. A line for
// another subsystem never applies; an interface line reaches only the interface. Without ID lists,
// a line naming only particular models gives a possible match. An OS of 6.3 counts as Windows 10
// from build 10240 on, unless the client sends its own major and minor. With no architecture sent,
// amd64 is assumed. A Linux upload is not applicable.
INSTANTIATE_TEST_SUITE_P(
    Cases, Judging,
    testing::Values(
        JudgeCase{"later_date", Device("1AF4", "1000", "1.0.0.0", "3-15-2013"),
                  {Offer("10/10/2009", "5.3.0.17241"), Offer("3/15/2014", "1.0.0.0")}, "6.1.7601",
                  DriverStatus::kUpdateAvailable, "1.0.0.0"},
        JudgeCase{"same_date_higher_version", Device("1AF4", "1000", "4.2", "10-1-2002"), {Offer("10/01/2002", "4.3.0.0")},
                  "6.1.7601", DriverStatus::kUpdateAvailable, "4.3.0.0"},
        JudgeCase{"equal_versions_written_differently", Device("1AF4", "1000", "6.2.8105.0", "6-21-2006"),
                  {Offer("6/21/2006", "6.02.8105")}, "6.1.7601", DriverStatus::kUpToDate, "6.02.8105"},
        JudgeCase{"installed_is_newer", Device("1AF4", "1000", "2.0", "1-1-2020"), {Offer("1/1/2019", "3.0")}, "10.0.19045",
                  DriverStatus::kUpToDate, "3.0"},
        JudgeCase{"no_driver_installed", Device("1AF4", "1000", "", ""), {Offer("1/1/2019", "3.0")}, "10.0.19045",
                  DriverStatus::kDriverAvailable, "3.0"},
        JudgeCase{"nothing_offered", Device("1AF4", "1000", "1.0", "1-1-2019"), {}, "10.0.19045",
                  DriverStatus::kNotInCatalogue, nullptr},
        JudgeCase{"only_for_a_later_windows", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {Offer("1/1/2021", "2.0", {10, 0, 16299})}, "6.1.7601", DriverStatus::kNotInCatalogue, nullptr},
        JudgeCase{"decoration_fits_a_later_build", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {Offer("1/1/2021", "2.0", {10, 0, 16299}), Offer("1/1/2020", "1.5", {6, 1, 0})}, "10.0.19045",
                  DriverStatus::kUpdateAvailable, "2.0"},
        JudgeCase{"oem_line_by_hardware_id_beats_a_newer_generic_one", Nic("1.0", "1-1-2010"),
                  {ForId("PCI\\VEN_8086&DEV_10D3", "1/1/2024", "9.0"),
                   ForId("pci\\ven_8086&dev_10d3&subsys_07d015ad", "1/1/2015", "2.0")},
                  "10.0.19045", DriverStatus::kUpdateAvailable, "2.0", "0x00FF0001"},
        JudgeCase{"a_line_for_another_subsystem_never_applies", Nic("1.0", "1-1-2010"),
                  {ForId("PCI\\VEN_8086&DEV_10D3&SUBSYS_11001AF4&REV_00", "1/1/2024", "9.0")}, "10.0.19045",
                  DriverStatus::kNotInCatalogue, nullptr},
        JudgeCase{"a_class_code_line_reaches_a_device_without_driver", WithoutDriver(Nic("", "")),
                  {ForId("PCI\\CC_0200", "1/1/2020", "3.0")}, "10.0.19045", DriverStatus::kDriverAvailable, "3.0",
                  "0x00FF2006"},
        JudgeCase{"the_feature_score_comes_before_the_identifier_score", Nic("1.0", "1-1-2010"),
                  {ForId("PCI\\VEN_8086&DEV_10D3&SUBSYS_07D015AD", "1/1/2024", "9.0"),
                   ForId("PCI\\VEN_8086&DEV_10D3", "1/1/2015", "2.0", 0, 0x00)},
                  "10.0.19045", DriverStatus::kUpdateAvailable, "2.0", "0x00002001"},
        JudgeCase{"equal_ranks_go_by_date", Nic("1.0", "1-1-2010"),
                  {ForId("PCI\\VEN_8086&DEV_10D3", "1/1/2015", "9.0"), ForId("PCI\\VEN_8086&DEV_10D3", "1/1/2016", "2.0")},
                  "10.0.19045", DriverStatus::kUpdateAvailable, "2.0"},
        JudgeCase{"equal_ranks_and_dates_go_by_version", Nic("1.0", "1-1-2010"),
                  {ForId("PCI\\VEN_8086&DEV_10D3", "1/1/2015", "2.0"), ForId("PCI\\VEN_8086&DEV_10D3", "1/1/2015", "2.1")},
                  "10.0.19045", DriverStatus::kUpdateAvailable, "2.1"},
        JudgeCase{"a_compatible_id_of_the_line_meets_a_compatible_id_of_the_device", Nic("1.0", "1-1-2010"),
                  {ForId("PCI\\VEN_8086&CC_0200", "1/1/2020", "3.0", 2)}, "10.0.19045", DriverStatus::kUpdateAvailable,
                  "3.0", "0x00FF3103"},
        JudgeCase{"an_interface_line_reaches_the_interface", Phone(true),
                  {ForId("USB\\VID_18D1&PID_4EE2&MI_01", "1/1/2020", "3.0")}, "10.0.19045",
                  DriverStatus::kUpdateAvailable, "3.0", "0x00FF0001"},
        JudgeCase{"an_interface_line_does_not_reach_its_parent", Phone(false),
                  {ForId("USB\\VID_18D1&PID_4EE2&MI_01", "1/1/2020", "3.0")}, "10.0.19045",
                  DriverStatus::kNotInCatalogue, nullptr},
        JudgeCase{"without_lists_a_line_for_particular_models_is_a_possible_match", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {ForId("PCI\\VEN_1AF4&DEV_1000&SUBSYS_00011AF4&REV_00", "1/1/2020", "3.0")}, "10.0.19045",
                  DriverStatus::kPossibleMatch, nullptr},
        JudgeCase{"without_lists_the_generic_line_applies", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {ForId("PCI\\VEN_1AF4&DEV_1000&SUBSYS_00011AF4&REV_00", "1/1/2024", "9.0"),
                   ForId("PCI\\VEN_1AF4&DEV_1000", "1/1/2020", "3.0")},
                  "10.0.19045", DriverStatus::kUpdateAvailable, "3.0", "0x00FF2001"},
        JudgeCase{"windows_10_keeps_current_version_6_3", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {Offer("1/1/2021", "2.0", {10, 0, 16299})}, "6.3.19045", DriverStatus::kUpdateAvailable, "2.0"},
        JudgeCase{"windows_8_1_is_6_3_before_build_10240", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {Offer("1/1/2021", "2.0", {10, 0, 0})}, "6.3.9600", DriverStatus::kNotInCatalogue, nullptr},
        JudgeCase{"windows_own_numbers_win_over_current_version", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {Offer("1/1/2021", "2.0", {10, 0, 16299})}, "6.3.16299", DriverStatus::kUpdateAvailable, "2.0",
                  "", "AMD64", "10", "0"},
        JudgeCase{"an_x86_machine_takes_the_x86_section", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {ForArchitecture("amd64", "1/1/2024", "9.0"), ForArchitecture("x86", "1/1/2021", "2.0")}, "10.0.19045",
                  DriverStatus::kUpdateAvailable, "2.0", "", "x86"},
        JudgeCase{"amd64_when_the_upload_names_none", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {ForArchitecture("arm64", "1/1/2024", "9.0"), ForArchitecture("amd64", "1/1/2021", "2.0")},
                  "10.0.19045", DriverStatus::kUpdateAvailable, "2.0"},
        JudgeCase{"no_section_for_this_architecture", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {ForArchitecture("amd64", "1/1/2024", "9.0")}, "10.0.19045", DriverStatus::kNotInCatalogue, nullptr,
                  "", "ARM64"},
        JudgeCase{"undecorated_serves_every_windows", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {Offer("1/1/2021", "2.0", {10, 0, 16299}), Offer("1/1/2020", "1.5")}, "5.1.2600",
                  DriverStatus::kUpdateAvailable, "1.5"},
        JudgeCase{"hardware_id_outranks_a_later_compatible_id", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {Compatible("1/1/2024", "9.0"), Offer("1/1/2020", "2.0")}, "10.0.19045",
                  DriverStatus::kUpdateAvailable, "2.0"},
        JudgeCase{"a_compatible_id_alone_still_counts", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {Compatible("1/1/2024", "9.0")}, "10.0.19045", DriverStatus::kUpdateAvailable, "9.0"},
        JudgeCase{"installed_newer_than_the_hardware_id_match", Device("1AF4", "1000", "3.0", "1-1-2023"),
                  {Compatible("1/1/2024", "9.0"), Offer("1/1/2020", "2.0")}, "10.0.19045",
                  DriverStatus::kUpToDate, "2.0"},
        JudgeCase{"undated_entry_is_not_up_to_date", Device("1AF4", "1000", "1.0", "1-1-2019"), {Offer("", "")},
                  "10.0.19045", DriverStatus::kUnknownVersion, ""},
        JudgeCase{"undated_entry_below_a_dated_one", Device("1AF4", "1000", "1.0", "1-1-2019"),
                  {Offer("", ""), Offer("1/1/2018", "0.9")}, "10.0.19045", DriverStatus::kUpToDate, "0.9"},
        JudgeCase{"undated_entry_for_a_device_without_driver", Device("1AF4", "1000", "", ""), {Offer("", "")},
                  "10.0.19045", DriverStatus::kDriverAvailable, ""},
        JudgeCase{"a_date_of_1900_is_a_date", Device("1AF4", "1000", "", "1-1-1899"), {Offer("01/01/1900", "0.0.0.0")},
                  "10.0.19045", DriverStatus::kUpdateAvailable, "0.0.0.0"},
        JudgeCase{"linux_upload", Device("1AF4", "1000", "6.1.0-28-amd64", "11-22-2024"), {Offer("1/1/2030", "9.0")},
                  "12.6.1.0-28-amd64", DriverStatus::kNotApplicable, nullptr}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

// Copies into catalogue/sub, so paths stored in the catalogue read "sub/<name>" relative to the
// imported folder.
std::filesystem::path CopyRealInfs(const test::TempDir& dir, std::initializer_list<const char*> names) {
  const auto folder = dir.Path() / "catalogue";
  std::filesystem::create_directories(folder / "sub");
  for (const char* name : names) std::filesystem::copy_file(kRealInfs / name, folder / "sub" / name);
  return folder;
}

using CatalogueOnBoth = test::BackendTest;

TEST_P(CatalogueOnBoth, RealFilesTheNewerDriverAndTheImportsBookkeeping) {
  test::TempDir dir;
  const auto folder = CopyRealInfs(dir, {"android_platform_development__host_windows_usb_android_winusb@4bc66d0.inf",
                                         "android_platform_development__host_windows_usb_android_winusb@f41962c.inf",
                                         "microsoft_Windows-driver-samples__general_SimpleMediaSource_SimpleMediaSourceDriver_SimpleMediaSourceDriver@336cb2f.inf",
                                         "virtio-win_kvm-guest-drivers-windows__NetKVM_netkvm@8bcdda0.inf"});
  // The packages folder in the temporary directory gives the catalogue a place of its own for this
  // test.
  const auto pool = database_->OpenPool();
  Catalogue store(*pool, dir.Path() / "packages");
  const ImportReport first = store.Import(folder);
  EXPECT_EQ(first.files_read, 4);
  EXPECT_TRUE(first.skipped.empty());
  // Entries are counted per ID of each model line, once for every architecture section that lists
  // it.
  EXPECT_EQ(first.entries, 87) << "every ID of every model line, once per architecture's section";

  // Both Android packages serve the phone's interface 18D1:4EE2&MI_01; the 2014 one is newer.
  service::UploadedDevice phone = Phone(true);
  phone.driver_version = "8.0.0.0";
  phone.driver_date = "7-9-2013";
  const std::vector<std::string> ids = IdKeysOf(phone);
  std::vector<CatalogueOffer> offers;
  // OffersForIds groups offers by ID; they are joined into one list for Judge.
  for (auto& [id, of_id] : store.OffersForIds(ids)) offers.insert(offers.end(), of_id.begin(), of_id.end());
  // Each Android package lists the interface in two architecture sections, so two packages give
  // four offers.
  EXPECT_EQ(offers.size(), 4u) << "two packages, two architectures";
  const Judgement judgement = Judge(phone, WindowsOfUpload("10.0.19045", "", "", ""), offers);
  EXPECT_EQ(judgement.status, DriverStatus::kUpdateAvailable);
  ASSERT_TRUE(judgement.best);
  EXPECT_EQ(judgement.best->version_text, "11.0.0000.00000");
  EXPECT_EQ(judgement.best->provider, "Google, Inc.");
  EXPECT_EQ(judgement.best->inf, "sub/android_platform_development__host_windows_usb_android_winusb@f41962c.inf");
  EXPECT_EQ(judgement.match.id, "USB\\VID_18D1&PID_4EE2&MI_01");
  // MI_01 is the interface's second hardware ID, so the match counts as a hardware one.
  EXPECT_TRUE(judgement.match.hardware);

  // Without lists the phone is known by vendor and product alone: the
  // packages name only its interface, so they may or may not fit it.
  service::UploadedDevice older = phone;
  // With both lists cleared, lookup falls back to the bus, vendor and product key.
  older.hardware_ids.clear();
  older.compatible_ids.clear();
  const auto by_key = store.OffersFor(KeyOf(older));
  EXPECT_EQ(Judge(older, WindowsOfUpload("10.0.19045", "", "", ""), by_key).status, DriverStatus::kPossibleMatch);

  // Nothing changed, so no file is read again.
  const ImportReport again = store.Import(folder);
  EXPECT_EQ(again.files_read, 0);
  EXPECT_EQ(again.files_unchanged, 4);

  // Removes one file, appends to another and adds a file whose single line has 70,000 chars and no
  // final newline.
  std::filesystem::remove(folder / "sub" / "android_platform_development__host_windows_usb_android_winusb@f41962c.inf");
  std::ofstream(folder / "sub" / "virtio-win_kvm-guest-drivers-windows__NetKVM_netkvm@8bcdda0.inf", std::ios::app) << "\n; changed\n";
  std::ofstream(folder / "broken.INF", std::ios::binary) << "[Version]\nProvider=" << std::string(70'000, 'x');
  const ImportReport changed = store.Import(folder);
  EXPECT_EQ(changed.files_removed, 1);
  // Four reads: the changed file, the new one and the two remaining files that name a catalogue,
  // reread because a file of their package is gone.
  EXPECT_EQ(changed.files_read, 4)
      << "the changed file, the new one, and the other two that name a catalogue: a file of their package is gone";
  ASSERT_EQ(changed.skipped.size(), 1u);
  EXPECT_TRUE(changed.skipped[0].starts_with("broken.INF: line 2 is longer than")) << changed.skipped[0];
  // Two offers remain: one Android package, two architecture sections.
  EXPECT_EQ(store.OffersFor({"USB", "18D1", "4EE2"}).size(), 2u) << "the removed file's entries are gone";
  EXPECT_EQ(store.EntryCount(), 37) << "the removed package's entries are gone";
}

TEST_P(CatalogueOnBoth, EveryRealFileIsReadWithoutComplaint) {
  test::TempDir dir;
  const auto pool = database_->OpenPool();
  Catalogue store(*pool, dir.Path() / "packages");
  const ImportReport report = store.Import(kRealInfs);
  EXPECT_GE(report.files_read, 39);
  // The message is only built when skipped is not empty, so front() then has an element.
  EXPECT_TRUE(report.skipped.empty()) << report.skipped.front();
  EXPECT_GT(report.entries, 80);
}

// A file name that is not UTF-8 is no text the database takes: passed over
// with its reason, never an import that fails.
TEST_P(CatalogueOnBoth, ANameThatIsNotUtf8IsPassedOverWithItsReason) {
  test::TempDir dir;
  const auto folder = CopyRealInfs(dir, {"virtio-win_kvm-guest-drivers-windows__NetKVM_netkvm@8bcdda0.inf"});
  // The bytes FF FE are not valid UTF-8 in a file name.
  std::ofstream(folder / "sub" / "bad\xff\xfe.inf") << kSmallInf;
  const auto pool = database_->OpenPool();
  Catalogue store(*pool, dir.Path() / "packages");
  const ImportReport report = store.Import(folder);
  EXPECT_EQ(report.files_read, 1);
  ASSERT_EQ(report.skipped.size(), 1u) << ::testing::PrintToString(report.skipped);
  // Each invalid byte shows as U+FFFD (EF BF BD) in the reason.
  EXPECT_EQ(report.skipped[0], "sub/bad\xEF\xBF\xBD\xEF\xBF\xBD.inf: the name is not UTF-8");
  EXPECT_EQ(report.packages, 1) << "the folder's other INF is no part of netkvm's package";
  // Only netkvm's entries are stored: the well-formed content of the badly named file is never
  // read.
  EXPECT_EQ(store.EntryCount(), 2);
}

// Runs each CatalogueOnBoth test once per database backend.
VANTREL_ON_BOTH_BACKENDS(CatalogueOnBoth);

// A catalogue folder as operators leave them: links, loops, pipes, odd names
// and trees deeper than any package.
struct CatalogueWalk : testing::Test {
  test::TempDir dir;
  std::filesystem::path root = dir.Path() / "catalogue";
  std::filesystem::path deepest;

  // Of all these entries only vendor/good.inf and the alias linking to it inside the root should
  // be listed; every other entry tests one way to pass an entry over.
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directories(root / "vendor");
    std::ofstream(root / "vendor" / "good.inf") << kSmallInf;
    std::ofstream(dir.Path() / "outside.inf") << kSmallInf;
    // Its target lies outside the catalogue root.
    fs::create_symlink(dir.Path() / "outside.inf", root / "escape.inf");
    fs::create_symlink(root / "vendor" / "good.inf", root / "alias.inf");
    fs::create_symlink(root / "nowhere.inf", root / "dangling.inf");
    // loop-a and loop-b point at each other, so neither resolves.
    fs::create_symlink(root / "loop-b", root / "loop-a");
    fs::create_symlink(root / "loop-a", root / "loop-b");
    // A link back to the root; following it would walk the tree again.
    fs::create_directory_symlink(root, root / "again");
    // A FIFO named .inf; ASSERT here stops the test if it cannot be made.
    ASSERT_EQ(mkfifo((root / "pipe.inf").c_str(), 0600), 0);
    std::ofstream(root / "odd\xff.inf") << kSmallInf;
    deepest = root;
    // Levels 0 through kMaxCatalogueDepth inclusive build one folder more than the limit, so
    // deep.inf lies past it.
    for (int level = 0; level <= kMaxCatalogueDepth; ++level) deepest /= "d";
    fs::create_directories(deepest);
    std::ofstream(deepest / "deep.inf") << kSmallInf;
  }
};

TEST_F(CatalogueWalk, GivesAReasonForEveryEntryItPassesOver) {
  const CatalogueListing listing = ListCatalogue(root);
  std::vector<std::string> files;
  // Relative, generic-form paths keep the comparison independent of the temporary folder and of
  // the path separator.
  for (const auto& file : listing.files) files.push_back(file.lexically_relative(root).generic_string());
  EXPECT_EQ(files, (std::vector<std::string>{"alias.inf", "vendor/good.inf"}));

  // The too-deep reason names the deepest folder, relative to the root.
  const std::string too_deep = deepest.lexically_relative(root).generic_string();
  std::vector<std::string> reasons = {
      "again: a link to a folder, not followed",
      "dangling.inf: a link that leads nowhere",
      "escape.inf: a link that leaves the catalogue",
      "loop-a: a link that leads nowhere",
      "loop-b: a link that leads nowhere",
      "odd\xEF\xBF\xBD.inf: the name is not UTF-8",
      "pipe.inf: not a regular file",
      too_deep + ": deeper than 64 folders",
  };
  std::vector<std::string> skipped = listing.skipped;
  // Both lists are sorted because the walk's order is not part of what is checked; starts_with
  // allows more text after each reason.
  std::ranges::sort(skipped);
  std::ranges::sort(reasons);
  ASSERT_EQ(skipped.size(), reasons.size()) << ::testing::PrintToString(skipped);
  for (std::size_t i = 0; i < reasons.size(); ++i) EXPECT_TRUE(skipped[i].starts_with(reasons[i])) << skipped[i];
}

// A walk that held a descriptor per level failed under a low open-file limit.
TEST_F(CatalogueWalk, HoldsOneFolderOpenAtATime) {
  // The lowered limit is set in a forked child so the test process keeps its own limit.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only 24 open files: a walk needing one descriptor per level of the deep tree would run out.
    const rlimit low{24, 24};
    setrlimit(RLIMIT_NOFILE, &low);
    try {
      // Exit 0 when exactly the two files are listed, 1 for another count, 2 on any exception;
      // _exit skips the exit handlers the child inherited from the test process.
      _exit(ListCatalogue(root).files.size() == 2 ? 0 : 1);
    } catch (...) {
      _exit(2);
    }
  }
  int status = 0;
  // The parent reads the child's exit code through status.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace vantrel::catalogue
