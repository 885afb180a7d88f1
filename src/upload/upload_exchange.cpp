#include "upload/upload_exchange.h"

#include "upload/proxy_rules.h"

#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

namespace vantrel {

ServiceAddresses ServiceAddresses::FromEnvironment() {
  ServiceAddresses addresses{VANTREL_DEFAULT_SITE_URL, VANTREL_DEFAULT_SECURE_SITE_URL};
  if (const QString site = qEnvironmentVariable("VANTREL_SITE_URL"); !site.isEmpty()) addresses.site = site;
  if (const QString secure = qEnvironmentVariable("VANTREL_SECURE_SITE_URL"); !secure.isEmpty()) {
    addresses.secure_site = secure;
  }
  return addresses;
}

UploadExchange::UploadExchange(SavedSettings& settings, ServiceAddresses addresses, Hooks hooks,
                               QString& install_guid, QObject* parent)
    : QObject(parent), settings_(settings), addresses_(std::move(addresses)), hooks_(std::move(hooks)),
      install_guid_(install_guid) {
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  network_.setTransferTimeout(kTransferTimeoutMs);
}

void UploadExchange::SetTransferTimeout(int milliseconds) {
  timeout_ms_ = milliseconds;
  network_.setTransferTimeout(milliseconds);
}

void UploadExchange::TransmitHardwareList(const QString& hardware_list, const MemberCredentials& credentials) {
  if (reply_) {  // the answer to an earlier run will not be waited for; deleting it cancels it
    reply_->disconnect(this);
    reply_->deleteLater();
  }
  install_guid_ = settings_.LoadInstallGuid();
  if (credentials.member) {
    settings_.SaveUserName(credentials.user_name);
    settings_.SavePassword(credentials.password);
  } else {
    settings_.ClearSavedCredentials();
  }
  const QString body = BuildRequestBody(hardware_list, install_guid_, credentials);

  const QUrl target(addresses_.site + kUploadPath);
  // The proxy variables are read at each upload, as a shell user expects.
  const QNetworkProxy proxy = ProxyFromEnvironment(target).value_or(QNetworkProxy(QNetworkProxy::DefaultProxy));
  if (network_.proxy() != proxy) network_.setProxy(proxy);
  QNetworkRequest request(target);
  request.setRawHeader("Content-Type", kUploadContentType);
  QNetworkReply* reply = network_.post(request, body.toUtf8());
  reply_ = reply;
  connect(reply, &QNetworkReply::finished, this, [this, reply] { OnFinished(reply); });
  // The transfer timeout catches silence; this catches an answer that drips
  // in too slowly ever to be silent for long. Aborting ends in OnFinished.
  QTimer::singleShot(timeout_ms_, reply, [reply] {
    if (reply->isRunning()) reply->abort();
  });
}

void UploadExchange::Fail(QNetworkReply* reply) {
  // The GUID, saved and in memory, stays as it was.
  if (hooks_.show_failure) hooks_.show_failure(QString::fromLatin1(kTransmissionFailed));
  if (reply->isRunning()) reply->abort();
  emit exchangeFinished(false);
}

void UploadExchange::OnFinished(QNetworkReply* reply) {
  reply->deleteLater();
  if (reply_ == reply) reply_.clear();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) return Fail(reply);

  // The answer in pieces, with the window's events handled before each.
  QByteArray answer;
  while (true) {
    if (hooks_.pump_events) hooks_.pump_events();
    const QByteArray piece = reply->read(kAnswerPieceBytes);
    if (piece.isEmpty()) break;
    answer += piece;
    if (answer.size() > kMaxAnswerBytes) return Fail(reply);  // no install GUID is this long
  }
  const QString guid = QString::fromUtf8(answer);
  settings_.SaveInstallGuid(guid);
  install_guid_ = guid;
  if (hooks_.launcher) OpenWebPage(ResultsPageAddress(addresses_.site, install_guid_), hooks_.launcher);
  emit exchangeFinished(true);
}

}  // namespace vantrel
