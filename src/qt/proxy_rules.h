#pragma once
// The proxy for an upload, from the usual variables: http_proxy / https_proxy
// (either letter case) pick the proxy by scheme, no_proxy lists hosts to reach
// directly ("*" for all, ".example.org" or "example.org" for a domain), and a
// variable set but empty means no proxy. Without any of them, the desktop's
// own proxy configuration applies.

#include <QNetworkProxy>
#include <QUrl>
#include <optional>

namespace vantrel {

// nullopt: none of the variables is set, so the system configuration decides.
std::optional<QNetworkProxy> ProxyFromEnvironment(const QUrl& target);

}  // namespace vantrel
