#pragma once
// Posts the hardware list to the service and turns its answer into the saved
// install GUID and the opened results page. Asynchronous: the answer is
// handled on the UI thread when the event loop runs.

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "services/saved_settings.h"
#include "services/web_launcher.h"
#include "upload/request_body.h"

class QNetworkReply;

namespace vantrel {

// Where the service lives; VANTREL_SITE_URL and VANTREL_SECURE_SITE_URL override
// the built-in addresses of the local stand-in service.
struct ServiceAddresses {
  QString site;
  QString secure_site;
  static ServiceAddresses FromEnvironment();
};

inline constexpr int kTransferTimeoutMs = 60'000;
inline constexpr qint64 kMaxAnswerBytes = 64 * 1024;  // an install GUID is a few dozen bytes
inline constexpr qint64 kAnswerPieceBytes = 1024;
inline constexpr const char* kTransmissionFailed = "Transmission Failed. Please Run Vantrel Again.";

class UploadExchange : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    std::function<void(const QString& message)> show_failure;  // a modal message box
    std::function<void()> pump_events;
    UrlLauncher launcher;
  };

  UploadExchange(SavedSettings& settings, ServiceAddresses addresses, Hooks hooks,
                 QString& install_guid, QObject* parent = nullptr);

  // Builds the body, saves or clears the credentials, starts the POST and
  // returns at once. A request still pending is cancelled first.
  void TransmitHardwareList(const QString& hardware_list, const MemberCredentials& credentials);

  [[nodiscard]] bool Pending() const { return !reply_.isNull(); }
  // How long a request may take in all before it counts as failed.
  void SetTransferTimeout(int milliseconds);

 signals:
  // After the answer has been handled (true) or the failure shown (false).
  void exchangeFinished(bool completed);

 private:
  void OnFinished(QNetworkReply* reply);
  void Fail(QNetworkReply* reply);

  SavedSettings& settings_;
  ServiceAddresses addresses_;
  Hooks hooks_;
  QString& install_guid_;
  QNetworkAccessManager network_;
  int timeout_ms_ = kTransferTimeoutMs;
  QPointer<QNetworkReply> reply_;
};

}  // namespace vantrel
