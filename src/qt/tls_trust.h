#pragma once
// What an HTTPS upload trusts: the system's certificate authorities, and
// those in SSL_CERT_FILE when it names a PEM file, as OpenSSL programs do.
// TLS 1.2 and later; verification is never turned off.

#include <QSslConfiguration>

namespace vantrel {

QSslConfiguration TrustedTlsConfiguration();

}  // namespace vantrel
