#pragma once
// What the client and the service say to each other, spelled once for both:
// the pages, the upload's content type and field keys, the longest answer the
// client reads and the version it reports.

#include <cstddef>
#include <string_view>

namespace vantrel {

// project(VERSION) with a fourth part, as Windows versions are written.
inline constexpr std::string_view kAppVersion = VANTREL_APP_VERSION;

inline constexpr std::string_view kUploadPath = "/VantrelCatch.asp";
inline constexpr std::string_view kResultsPath = "/UserCatch.asp";
inline constexpr std::string_view kResultsJsonPath = "/results.json";
inline constexpr std::string_view kJoinPath = "/Join.asp";
inline constexpr std::string_view kPasswordPath = "/Password.asp";
// Driver packages: "/drivers/<package id>.zip".
inline constexpr std::string_view kDriversPath = "/drivers/";

inline constexpr std::string_view kUploadContentType = "application/x-www-form-urlencoded; charset=UTF-8";
// The answer is an install GUID, a few dozen bytes.
inline constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

// The hardware list's and the upload body's field keys.
namespace upload_fields {

// Per device, followed by the entry's number ("DPRD0"), in the list's order.
inline constexpr std::string_view kDeviceName = "DPRD";
inline constexpr std::string_view kMaker = "DC";
inline constexpr std::string_view kVendor = "DV";
inline constexpr std::string_view kProduct = "DP";
inline constexpr std::string_view kDriverVersion = "DVR";
inline constexpr std::string_view kDriverDate = "DD";
inline constexpr std::string_view kClassName = "DCLS";
inline constexpr std::string_view kClassDescription = "DF";
inline constexpr std::string_view kBus = "DT";

// Once per list and per request.
inline constexpr std::string_view kDriverCount = "DriverCount";
inline constexpr std::string_view kOs = "OS";
inline constexpr std::string_view kZIndex = "z-index";
inline constexpr std::string_view kGuid = "guid";
inline constexpr std::string_view kAppVersion = "AppVersion";
inline constexpr std::string_view kLogin = "login";
inline constexpr std::string_view kUserName = "username";
inline constexpr std::string_view kPassword = "password";

// Sent after every field above, so that a reader of those alone sees what it
// always saw. Per device of the hardware list, by the same entry number:
inline constexpr std::string_view kHardwareIds = "DHID";    // a list
inline constexpr std::string_view kCompatibleIds = "DCID";  // a list
inline constexpr std::string_view kMatchingId = "DMID";     // the installed driver's
inline constexpr std::string_view kInfPath = "DINF";
inline constexpr std::string_view kProviderName = "DPN";

// Devices without a driver, numbered on their own from 0, with the count
// (the last entry's number, -1 for none) in kNoDriverCount.
inline constexpr std::string_view kNoDriverName = "NPRD";
inline constexpr std::string_view kNoDriverMaker = "NC";
inline constexpr std::string_view kNoDriverVendor = "NV";
inline constexpr std::string_view kNoDriverProduct = "NP";
inline constexpr std::string_view kNoDriverClassName = "NCLS";
inline constexpr std::string_view kNoDriverClassDescription = "NF";
inline constexpr std::string_view kNoDriverBus = "NT";
inline constexpr std::string_view kNoDriverHardwareIds = "NHID";
inline constexpr std::string_view kNoDriverCompatibleIds = "NCID";
inline constexpr std::string_view kNoDriverCount = "NoDriverCount";

// Once: the processor architecture ("AMD64", "x86", "ARM64") and Windows'
// own version numbers, which CurrentVersion no longer gives from Windows 10 on.
inline constexpr std::string_view kArchitecture = "Arch";
inline constexpr std::string_view kOsMajor = "OSMajor";
inline constexpr std::string_view kOsMinor = "OSMinor";

}  // namespace upload_fields

// A list travels as one value, its items joined by this byte (form-encoded
// as %0A); device IDs never hold a control character.
inline constexpr char kListSeparator = '\n';

}  // namespace vantrel
