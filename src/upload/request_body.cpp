/*
 * Assembles the form-encoded upload body from the hardware list, install GUID, version and member
 * fields, and the results page address. The masked variant runs the same builder on a copy of the
 * credentials, so the text a user sees differs from the sent text only in the password.
 */
#include "upload/request_body.h"

namespace vantrel {

QString BuildRequestBody(const QString& hardware_list, const QString& install_guid,
                         const MemberCredentials& credentials) {
  QString body = hardware_list;
  body += "&z-index=&guid=" + install_guid;
  body += QStringLiteral("&AppVersion=") + kAppVersion;
  if (credentials.member) {
    body += "&login=true&username=" + credentials.user_name + "&password=" + credentials.password;
  } else {
    body += "&login=false&username=&password=";
  }
  // Runs last, so blanks anywhere in the body become "+": a user name "a b" goes out as "a+b".
  body.replace(QChar(' '), QChar('+'));
  return body;
}

QString MaskedRequestBody(const QString& hardware_list, const QString& install_guid,
                          const MemberCredentials& credentials) {
  MemberCredentials masked = credentials;
  // The password keeps its length: "secret" becomes "******".
  masked.password = QString(credentials.password.size(), QChar('*'));
  return BuildRequestBody(hardware_list, install_guid, masked);
}

QString ResultsPageAddress(const QString& site, const QString& install_guid) {
  return site + kResultsPath + "?guid=" + install_guid + "&AppVersion=" + kAppVersion + "&z-index=1";
}

}  // namespace vantrel
