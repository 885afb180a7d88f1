/*
 * Turns the service's command-line words into a ServiceOptions, reading one option and its value
 * at a time. It then adds the default listener if needed and checks that the TLS settings agree.
 * Each check throws std::invalid_argument naming the text at fault, so the first bad word stops
 * the parse. Options that add listeners, server names or trusted proxies may be repeated and
 * accumulate; for every other option a later value replaces an earlier one.
 */
#include "service_options.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace vantrel::service {
namespace {

int ParsePort(std::string_view text) {
  int port = -1;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // The whole text must be a number: from_chars takes no plus sign or spaces, a minus gives a
  // value below 0, and end must reach the text's end, so "80x" and " 80" throw; 0 is accepted and
  // 65536 is not.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || port < 0 || port > 65535) {
    throw std::invalid_argument("bad port '" + std::string(text) + "'");
  }
  return port;
}

// A Host name as browsers send it: IPv6 addresses in brackets, no port.
std::string ServerName(std::string_view text) {
  // A colon outside brackets is read as a port and rejected: "host:8080" throws, "[::1]" passes.
  if (text.empty() || text.find_first_of(" /\t") != std::string_view::npos ||
      (text.find(':') != std::string_view::npos && !text.starts_with('['))) {
    throw std::invalid_argument("bad server name '" + std::string(text) +
                                "' (a host name or address without port; IPv6 in brackets)");
  }
  return std::string(text);
}

// A whole number from `low` to `high` for `option`.
int ParseCount(std::string_view option, std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // An int out of range sets ec, so "99999999999" throws with the allowed range instead of
  // wrapping.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    throw std::invalid_argument("bad " + std::string(option) + " '" + std::string(text) + "' (" + std::to_string(low) +
                                " to " + std::to_string(high) + ")");
  }
  return value;
}

}  // namespace

ServiceOptions ParseServiceOptions(std::span<const std::string_view> args, std::filesystem::path default_database) {
  ServiceOptions options;
  // The default database is set first so that a later --db replaces it.
  options.database = default_database.string();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // The spellings before "catalogue" was the only one are still taken.
    if ((arg == "import-catalogue" || arg == "import-catalog") && i == 0 && args.size() > 1) {
      options.import_only = true;
      options.catalogue = args[++i];
      continue;
    }
    if (!arg.starts_with("--")) throw std::invalid_argument("unknown argument '" + std::string(arg) + "'");
    // Every option takes a value, so a word at the end with nothing after it throws here, even if
    // it is a misspelt option.
    if (i + 1 >= args.size()) throw std::invalid_argument("unknown option or missing value: '" + std::string(arg) + "'");
    const std::string_view value = args[++i];
    if (arg == "--port") {
      // --port listens on the loopback address only and without TLS; any other address needs
      // --listen.
      options.listeners.push_back({"127.0.0.1", ParsePort(value), false});
    } else if (arg == "--listen" || arg == "--tls-listen") {
      options.listeners.push_back(ListenAddress::Parse(value, arg == "--tls-listen"));
    } else if (arg == "--server-name") {
      options.server_names.push_back(ServerName(value));
    } else if (arg == "--tls-cert") {
      options.tls_cert = value;
    } else if (arg == "--tls-key") {
      options.tls_key = value;
    } else if (arg == "--db") {
      options.database = value;
    } else if (arg == "--keep-submissions") {
      options.keep_submissions = ParseCount(arg, value, 1, 1000000);
    } else if (arg == "--db-connections") {
      options.database_connections = static_cast<std::size_t>(ParseCount(arg, value, 1, 1000));
    } else if (arg == "--packages") {
      options.packages = value;
    } else if (arg == "--max-connections-per-address") {
      // per_address is unsigned, but ParseCount bounds the value from 1 upward, so nothing
      // negative can wrap.
      options.peers.per_address = static_cast<unsigned>(ParseCount(arg, value, 1, 1000000));
    } else if (arg == "--trusted-proxy") {
      const auto address = CanonicalAddress(value);
      // The address is stored in CanonicalAddress's form, not as it was typed.
      if (!address) throw std::invalid_argument("bad --trusted-proxy '" + std::string(value) + "' (an IP address)");
      options.peers.trusted_proxies.push_back(*address);
    } else if (arg == "--new-installs-per-hour") {
      options.new_installs_per_hour = ParseCount(arg, value, 1, 100000000);
    } else if (arg == "--metrics-listen") {
      options.metrics_listen = ListenAddress::Parse(value, false);
    } else if (arg == "--access-log") {
      if (value != "on" && value != "off") throw std::invalid_argument("bad --access-log '" + std::string(value) + "' (on or off)");
      options.access_log = value == "on";
    } else if (arg == "--catalogue" || arg == "--catalog") {
      options.catalogue = value;
    } else if (arg == "--trusted-roots") {
      options.trusted_roots = value;
    } else if (arg == "--admin-users") {
      options.admin_users = value;
    } else {
      throw std::invalid_argument("unknown option '" + std::string(arg) + "'");
    }
  }
  // The default listener is added only when no --port, --listen or --tls-listen was given.
  if (options.listeners.empty()) options.listeners.push_back({"127.0.0.1", 8080, false});
  // Checked before the listener test, so a lone --tls-cert or --tls-key gets this message rather
  // than the next one.
  if (options.tls_cert.has_value() != options.tls_key.has_value()) {
    throw std::invalid_argument("--tls-cert and --tls-key go together");
  }
  // The metrics listener is parsed without TLS and is not in listeners, so it takes no part in
  // this check.
  const bool tls = std::ranges::any_of(options.listeners, [](const ListenAddress& a) { return a.tls; });
  if (tls && !options.tls_cert) throw std::invalid_argument("--tls-listen needs --tls-cert and --tls-key");
  return options;
}

}  // namespace vantrel::service
