#pragma once
// The upload request and the results page address.

#include <QString>

namespace vantrel {

inline constexpr const char* kAppVersion = "5.3.0.0";
inline constexpr const char* kUploadPath = "/VantrelCatch.asp";
inline constexpr const char* kResultsPath = "/UserCatch.asp";
inline constexpr const char* kUploadContentType = "application/x-www-form-urlencoded; charset=UTF-8";

struct MemberCredentials {
  bool member = false;  // the member option is selected
  QString user_name;
  QString password;
};

// The hardware list, the GUID, version and login fields; every blank becomes
// "+" and nothing else is escaped.
QString BuildRequestBody(const QString& hardware_list, const QString& install_guid,
                         const MemberCredentials& credentials);

// The body as a user may see it: the same text with the password masked.
QString MaskedRequestBody(const QString& hardware_list, const QString& install_guid,
                          const MemberCredentials& credentials);

QString ResultsPageAddress(const QString& site, const QString& install_guid);

}  // namespace vantrel
