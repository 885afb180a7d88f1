/*
 * Starts from Qt's default TLS configuration, requires TLS 1.2 or later and peer verification, and
 * may add extra authorities from a file.
 */
#include "qt/tls_trust.h"

#include <QSslCertificate>
#include <QSslSocket>

namespace vantrel {

QSslConfiguration TrustedTlsConfiguration() {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setProtocol(QSsl::TlsV1_2OrLater);
  configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
  const QString file = qEnvironmentVariable("SSL_CERT_FILE");
  if (!file.isEmpty()) {
    const QList<QSslCertificate> extra = QSslCertificate::fromPath(file, QSsl::Pem);
    // An unreadable file or one with no PEM certificates leaves the default authorities unchanged.
    if (!extra.isEmpty()) configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
  }
  return configuration;
}

}  // namespace vantrel
