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

}  // namespace upload_fields

}  // namespace vantrel
