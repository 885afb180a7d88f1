// Load on a running vantrel-service: N uploaders post a real client body in a
// loop for a fixed time and the answers' latencies are counted. Optionally
// with hostile peers connected all the while (readers that never read,
// one-byte chunks, idle sockets), and a new connection for every upload (as
// clients behind HTTPS open them).
//
//   service_load --port P [--port P2…] [--tls --cacert CA.pem] [--clients 50] [--seconds 20]
//                [--new-connection] [--hostile] --body FILE

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/request_body.h"
#include "end_to_end/raw_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  int port = 0;
  std::vector<int> more_ports;  // further services on one database: the uploaders take turns
  bool tls = false;
  std::string ca_file;
  int clients = 50;
  int seconds = 20;
  bool new_connection = false;
  bool hostile = false;
  std::string body_file;
};

std::unique_ptr<httplib::Client> Connect(const Options& options, int port) {
  const std::string base = std::string(options.tls ? "https" : "http") + "://localhost:" + std::to_string(port);
  auto client = std::make_unique<httplib::Client>(base);
  if (options.tls) client->set_ca_cert_path(options.ca_file);
  client->set_keep_alive(!options.new_connection);
  client->set_tcp_nodelay(true);  // as Qt and WinINet do: no Nagle wait between head and body
  client->set_read_timeout(30);
  return client;
}

using vantrel::test::Peer;

// Peers that try to hold the service up, until `stop`.
void Hostile(const Options& options, std::atomic<bool>& stop) {
  if (options.tls) return;  // raw bytes go to the plain listener only
  std::vector<std::unique_ptr<Peer>> held;
  for (int i = 0; i < 1000; ++i) held.push_back(std::make_unique<Peer>(options.port));  // idle
  auto client = Connect(options, options.port);
  std::string big;
  for (int d = 0; d < 20000; ++d) {
    if (d > 0) big += '&';
    big += "DPRD" + std::to_string(d) + "=A+device+with+a+rather+long+name";
  }
  big += "&DriverCount=19999&OS=10.0.19045";
  const auto guid = client->Post(std::string(vantrel::kUploadPath), big, "application/x-www-form-urlencoded");
  for (int i = 0; i < 8 && guid; ++i) {  // readers of a page of several MB that never read
    held.push_back(std::make_unique<Peer>(options.port));
    held.back()->Send("GET /UserCatch.asp?guid=" + guid->body + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
  }
  Peer trickle(options.port);
  trickle.Send("POST /VantrelCatch.asp HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n");
  while (!stop && trickle.Send("1\r\na\r\n")) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

}  // namespace

int main(int argc, char** argv) {
  // A service that hangs up on a peer must not end the benchmark.
  std::signal(SIGPIPE, SIG_IGN);
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (arg == "--port") (options.port == 0 ? options.port : options.more_ports.emplace_back()) = std::stoi(next());
    else if (arg == "--tls") options.tls = true;
    else if (arg == "--cacert") options.ca_file = next();
    else if (arg == "--clients") options.clients = std::stoi(next());
    else if (arg == "--seconds") options.seconds = std::stoi(next());
    else if (arg == "--new-connection") options.new_connection = true;
    else if (arg == "--hostile") options.hostile = true;
    else if (arg == "--body") options.body_file = next();
    else {
      std::fprintf(stderr, "service_load: unknown option '%s'\n", arg.c_str());
      return 2;
    }
  }
  std::ifstream in(options.body_file);
  const std::string list{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (options.port == 0 || list.empty()) {
    std::fprintf(stderr, "service_load: give --port and --body (a hardware list)\n");
    return 2;
  }
  const std::string body =
      vantrel::BuildRequestBody(vantrel::HardwareUpload{list.substr(0, list.find_last_not_of('\n') + 1), {}}, "", {});

  std::atomic<bool> stop = false;
  std::jthread hostile;
  if (options.hostile) {
    hostile = std::jthread([&] { Hostile(options, stop); });
    std::this_thread::sleep_for(std::chrono::seconds(3));
  }
  std::mutex mutex;
  std::vector<double> latencies;
  std::atomic<long> failures = 0;
  const auto end = Clock::now() + std::chrono::seconds(options.seconds);
  {
    std::vector<std::jthread> uploaders;
    for (int c = 0; c < options.clients; ++c) {
      uploaders.emplace_back([&, c] {
        std::vector<double> mine;
        const std::size_t turn = static_cast<std::size_t>(c) % (options.more_ports.size() + 1);
        auto client = Connect(options, turn == 0 ? options.port : options.more_ports[turn - 1]);
        while (Clock::now() < end) {
          const auto start = Clock::now();
          const auto answer = client->Post("/VantrelCatch.asp", body, std::string(vantrel::kUploadContentType));
          if (!answer || answer->status != 200) {
            ++failures;
            continue;
          }
          mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        const std::lock_guard lock(mutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
      });
    }
  }
  stop = true;
  std::sort(latencies.begin(), latencies.end());
  auto percentile = [&](double p) {
    return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(p * static_cast<double>(latencies.size() - 1))];
  };
  std::printf("%zu uploads in %d s: %.0f uploads/s, p50 %.1f ms, p99 %.1f ms, %ld failed\n", latencies.size(),
              options.seconds, static_cast<double>(latencies.size()) / options.seconds, percentile(0.5),
              percentile(0.99), failures.load());
  return 0;
}
