/*
 * Picks the proxy for one target URL from the environment. The URL's scheme picks the https or
 * http variable, and the lowercase name is tried before the uppercase one. A no_proxy match, an
 * empty proxy variable or an unset one with no_proxy present all give an explicit no-proxy. Only
 * when both the scheme's variable and no_proxy are unset is nullopt returned.
 */
#include "qt/proxy_rules.h"

#include <QStringList>

namespace vantrel {
namespace {

std::optional<QString> Variable(const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    if (qEnvironmentVariableIsSet(name)) return qEnvironmentVariable(name);
  }
  return std::nullopt;
}

// An entry matches the host or any subdomain: "example.org" and ".example.org" both match
// "a.example.org", but not "badexample.org", because the suffix must follow a dot.
bool Bypassed(const QString& host, const QString& no_proxy) {
  for (QString entry : no_proxy.split(',', Qt::SkipEmptyParts)) {
    entry = entry.trimmed();
    if (entry == "*") return true;
    if (entry.startsWith('.')) entry.remove(0, 1);
    if (entry.isEmpty()) continue;
    if (host.compare(entry, Qt::CaseInsensitive) == 0 || host.endsWith('.' + entry, Qt::CaseInsensitive)) return true;
  }
  return false;
}

}  // namespace

std::optional<QNetworkProxy> ProxyFromEnvironment(const QUrl& target) {
  const bool https = target.scheme().compare("https", Qt::CaseInsensitive) == 0;
  const auto proxy = https ? Variable("https_proxy", "HTTPS_PROXY") : Variable("http_proxy", "HTTP_PROXY");
  const auto no_proxy = Variable("no_proxy", "NO_PROXY");
  if (!proxy && !no_proxy) return std::nullopt;
  if (!proxy || proxy->isEmpty() || Bypassed(target.host(), no_proxy.value_or(QString()))) {
    return QNetworkProxy(QNetworkProxy::NoProxy);
  }
  QUrl address = QUrl::fromUserInput(*proxy);
  const auto type = address.scheme().startsWith("socks", Qt::CaseInsensitive) ? QNetworkProxy::Socks5Proxy
                                                                              : QNetworkProxy::HttpProxy;
  // Without a port in the address, HTTP uses 8080 and SOCKS 1080; any scheme beginning "socks"
  // becomes a SOCKS5 proxy.
  return QNetworkProxy(type, address.host(), static_cast<quint16>(address.port(type == QNetworkProxy::HttpProxy ? 8080 : 1080)),
                       address.userName(), address.password());
}

}  // namespace vantrel
