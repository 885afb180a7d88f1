#include "client/upload_exchange.h"

#include "client/install_guid.h"
#include "client/site_address.h"

namespace vantrel {

std::string InsecureSiteMessage(std::string_view site) {
  return "Your member password is sent only over a secure (https) connection, and the service address " +
         std::string(site) + " is not one. Nothing was sent.";
}

UploadExchange::UploadExchange(SavedSettings& settings, ServiceAddresses addresses, Transport& transport,
                               Hooks hooks, std::string& install_guid)
    : settings_(settings), addresses_(std::move(addresses)), transport_(transport), hooks_(std::move(hooks)),
      install_guid_(install_guid) {}

UploadExchange::~UploadExchange() { transport_.Cancel(); }

void UploadExchange::TransmitHardwareList(const HardwareUpload& upload, const MemberCredentials& credentials) {
  // The answer to an earlier run will not be waited for.
  transport_.Cancel();
  if (credentials.member && !SiteAddress::Parse(addresses_.site).CarriesCredentialsSafely()) {
    // A password is never sent where anyone on the way could read it.
    if (hooks_.show_failure) hooks_.show_failure(InsecureSiteMessage(addresses_.site));
    return Finish(false);
  }
  install_guid_ = settings_.LoadInstallGuid();
  if (credentials.member) {
    settings_.SaveUserName(credentials.user_name);
    settings_.SavePassword(credentials.password);
  } else {
    settings_.ClearSavedCredentials();
  }
  UploadRequest request{addresses_.site + std::string(kUploadPath), kUploadContentType,
                        BuildRequestBody(upload, install_guid_, credentials), time_limit_, kMaxAnswerBytes};
  transport_.Execute(request, *this);
}

void UploadExchange::Finish(bool completed) {
  if (hooks_.finished) hooks_.finished(completed);
}

void UploadExchange::TransferFailed() {
  // The GUID, saved and in memory, stays as it was.
  if (hooks_.show_failure) hooks_.show_failure(kTransmissionFailed);
  transport_.Cancel();
  Finish(false);
}

void UploadExchange::ResponseCompleted(int status) {
  if (status < 200 || status > 299) return TransferFailed();
  // The answer in pieces, with the window's events handled before each.
  std::string answer;
  while (true) {
    if (hooks_.pump_events) hooks_.pump_events();
    const std::string piece = transport_.GetChunk(kAnswerPieceBytes);
    if (piece.empty()) break;
    answer += piece;
    if (answer.size() > kMaxAnswerBytes) return TransferFailed();  // no install GUID is this long
  }
  // Anything but a GUID would be sent back with every later upload.
  const std::optional<std::string> guid = PlausibleInstallGuid(answer);
  if (!guid) return TransferFailed();
  settings_.SaveInstallGuid(*guid);
  install_guid_ = *guid;
  if (hooks_.launcher) OpenWebPage(ResultsPageAddress(addresses_.site, install_guid_), hooks_.launcher);
  Finish(true);
}

}  // namespace vantrel
