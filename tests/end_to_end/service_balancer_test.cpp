// Two service processes behind nginx, set up as the README's example site
// sets up the balancer, restarted one after the other with SIGTERM (what
// `systemctl restart` sends) while uploads stream in through nginx: every
// upload nginx acknowledged is stored whole, and none fails.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "end_to_end/fleet_uploads.h"
#include "end_to_end/raw_peer.h"
#include "end_to_end/service_process.h"
#include "real_hives.h"

namespace vantrel {
namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// A port nothing listens on now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// nginx in the foreground on 127.0.0.1:`port`, balancing over `upstreams`
// with the README's upstream and proxy settings, for the life of the object.
class Nginx {
 public:
  Nginx(const std::filesystem::path& folder, int port, const std::vector<int>& upstreams) {
    chmod(folder.c_str(), 0755);  // its workers run as nobody when the tests run as root
    std::ofstream conf(folder / "nginx.conf");
    conf << "daemon off;\nworker_processes 1;\npid " << (folder / "nginx.pid").string() << ";\n"
         << "error_log " << (folder / "error.log").string() << " warn;\n"
         << "events { worker_connections 512; }\n"
         << "http {\n  access_log off;\n  upstream vantrel {\n";
    for (const int upstream : upstreams) {
      conf << "    server 127.0.0.1:" << upstream << " max_fails=0;\n";
    }
    conf << "    keepalive 32;\n  }\n"
         << "  server {\n    listen 127.0.0.1:" << port << ";\n    client_max_body_size 8m;\n"
         << "    location / {\n      proxy_pass http://vantrel;\n      proxy_http_version 1.1;\n"
         << "      proxy_set_header Connection \"\";\n      proxy_set_header Host $host;\n"
         << "      proxy_connect_timeout 2s;\n      proxy_next_upstream error timeout non_idempotent;\n    }\n  }\n}\n";
    conf.close();
    pid_ = fork();
    if (pid_ == 0) {
      const std::string prefix = folder.string() + "/";
      const std::string file = (folder / "nginx.conf").string();
      execl(kNginx, kNginx, "-p", prefix.c_str(), "-c", file.c_str(), nullptr);
      _exit(127);
    }
    for (int i = 0; i < 100 && !test::Peer(port).Connected(); ++i) {  // 5 s at most
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;
  ~Nginx() {
    if (pid_ <= 0) return;
    kill(pid_, SIGQUIT);  // nginx's graceful stop
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// The last lines of a log, for a failure's message.
std::string FileTail(const std::filesystem::path& file) {
  std::ifstream in(file);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return text.substr(text.size() > 400000 ? text.size() - 400000 : 0);
}

test::ServiceLaunch OnPort(int port) {
  test::ServiceLaunch launch;
  launch.listen = {"--port", std::to_string(port)};
  return test::FleetOnLoopback(launch);
}

// What the uploaders saw: each status's count (0: no answer).
class Statuses {
 public:
  void Add(int status) {
    const std::lock_guard lock(mutex_);
    ++counts_[status];
  }
  [[nodiscard]] std::map<int, int> Counts() {
    const std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  std::mutex mutex_;
  std::map<int, int> counts_;
};

class Balancer : public test::PostgresFleet {};

TEST_F(Balancer, ARollingRestartBehindNginxLosesNoUpload) {
  if (access(kNginx, X_OK) != 0) GTEST_SKIP() << "nginx is not installed (scripts/setup installs it)";
  const test::TempDir dir;
  const std::string database = database_->Location();
  const std::vector<int> ports = {FreePort(), FreePort()};
  std::vector<std::optional<test::ServiceProcess>> services(2);
  for (std::size_t i = 0; i < 2; ++i) services[i].emplace(VANTREL_SERVICE_BIN, database, std::filesystem::path(), OnPort(ports[i]));
  const int front = FreePort();
  const Nginx nginx(dir.Path(), front, ports);

  test::Acknowledged acknowledged;
  Statuses statuses;
  std::atomic<int> sent = 0;
  std::atomic<bool> restarted = false;
  std::vector<std::thread> uploaders;
  for (int t = 0; t < 4; ++t) {
    uploaders.emplace_back([&, t] {
      // Bounded: 4 × 400 uploads at most, and on only until both restarts are done.
      for (int i = 0; i < 400 && !(restarted && i >= 50); ++i) {
        statuses.Add(test::Upload(front, "up-" + std::to_string(t) + "." + std::to_string(i), acknowledged));
        ++sent;
      }
    });
  }
  for (std::size_t i = 0; i < 2; ++i) {
    const int before = sent;
    for (int wait = 0; wait < 400 && sent < before + 100; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(services[i]->Stop(SIGTERM), 0) << "a stop is not a failure";
    services[i].emplace(VANTREL_SERVICE_BIN, database, std::filesystem::path(), OnPort(ports[i]));
  }
  restarted = true;
  for (auto& uploader : uploaders) uploader.join();

  const std::map<int, int> counts = statuses.Counts();
  EXPECT_EQ(counts, (std::map<int, int>{{200, sent.load()}}))
      << "every upload through the balancer was served; nginx said:\n" << FileTail(dir.Path() / "error.log");
  EXPECT_GE(acknowledged.Size(), 200u);
  acknowledged.ExpectAllStoredWhole(database);
}

}  // namespace
}  // namespace vantrel
