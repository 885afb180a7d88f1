/*
 * Table-driven check of ProxyFromEnvironment: each case clears the six proxy variables, sets its
 * own, and compares a short description of the proxy chosen for one target address. The cases pin
 * the rules: the target's scheme picks the variable, either letter case of the name is read,
 * missing ports become 8080 for HTTP and 1080 for SOCKS, and an empty value or a matching no_proxy
 * entry means no proxy.
 */
#include "qt/proxy_rules.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantrel {
namespace {

struct ProxyRuleCase {
  const char* label;
  const char* target;
  std::vector<std::pair<const char*, const char*>> environment;
  const char* expected;  // "system", "none", or "http host:port" / "socks host:port"
};

// Lets gtest name a failing case by its label instead of dumping the struct's bytes.
void PrintTo(const ProxyRuleCase& c, std::ostream* out) { *out << c.label; }

// An empty optional reads as "system", meaning no choice was made from the environment; NoProxy
// reads as "none", a direct connection.
std::string Describe(const std::optional<QNetworkProxy>& proxy) {
  if (!proxy) return "system";
  if (proxy->type() == QNetworkProxy::NoProxy) return "none";
  const char* kind = proxy->type() == QNetworkProxy::Socks5Proxy ? "socks " : "http ";
  return kind + proxy->hostName().toStdString() + ":" + std::to_string(proxy->port());
}

class ProxyRule : public testing::TestWithParam<ProxyRuleCase> {
 protected:
  void SetUp() override {
    // Clearing every name first keeps the developer's own proxy settings out of each case;
    // TearDown clears them again for the tests that follow.
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [name, value] : GetParam().environment) setenv(name, value, 1);
  }
  void TearDown() override {
    for (const char* name : kNames) unsetenv(name);
  }
  static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy",
                                           "NO_PROXY"};
};

TEST_P(ProxyRule, PicksTheProxyByTheVariables) {
  EXPECT_EQ(Describe(ProxyFromEnvironment(QUrl(GetParam().target))), GetParam().expected);
}

// no_proxy_not_a_suffix_match shows that the bare entry site.test does not match notsite.test, and
// no_proxy_alone shows that a no_proxy value without any proxy variable gives none rather than
// system.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProxyRule,
    testing::Values(
        ProxyRuleCase{"nothing_set", "http://site.test/", {}, "system"},
        ProxyRuleCase{"http_by_scheme", "http://site.test/", {{"http_proxy", "http://proxy.test:3128"}}, "http proxy.test:3128"},
        ProxyRuleCase{"upper_case_name", "http://site.test/", {{"HTTP_PROXY", "proxy.test:3128"}}, "http proxy.test:3128"},
        ProxyRuleCase{"default_port", "http://site.test/", {{"http_proxy", "proxy.test"}}, "http proxy.test:8080"},
        ProxyRuleCase{"https_ignores_http_proxy", "https://site.test/", {{"http_proxy", "proxy.test:1"}}, "system"},
        ProxyRuleCase{"https_proxy", "https://site.test/", {{"https_proxy", "proxy.test:2"}}, "http proxy.test:2"},
        ProxyRuleCase{"socks", "http://site.test/", {{"http_proxy", "socks5://proxy.test"}}, "socks proxy.test:1080"},
        ProxyRuleCase{"empty_means_none", "http://site.test/", {{"http_proxy", ""}}, "none"},
        ProxyRuleCase{"no_proxy_exact", "http://site.test/", {{"http_proxy", "p:1"}, {"no_proxy", "other, site.test"}}, "none"},
        ProxyRuleCase{"no_proxy_domain", "http://a.site.test/", {{"http_proxy", "p:1"}, {"no_proxy", ".site.test"}}, "none"},
        ProxyRuleCase{"no_proxy_not_a_suffix_match", "http://notsite.test/", {{"http_proxy", "p:1"}, {"no_proxy", "site.test"}},
                      "http p:1"},
        ProxyRuleCase{"no_proxy_star", "http://site.test/", {{"http_proxy", "p:1"}, {"no_proxy", "*"}}, "none"},
        ProxyRuleCase{"no_proxy_alone", "http://site.test/", {{"no_proxy", "other"}}, "none"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace vantrel
