#pragma once
// Runs the real vantrel-service on free 127.0.0.1 ports for the life of the object.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel::test {

// How to start it beyond the database and catalogue.
struct ServiceLaunch {
  std::vector<std::string> listen = {"--port", "0"};  // listeners on 127.0.0.1 only
  std::vector<std::string> more;                       // further options
  rlim_t soft_open_files = 0;                          // 0: as the test has it
  rlim_t hard_open_files = 0;                          // 0: as the test has it
  std::vector<std::string> env = {};                   // "NAME=value", beside the test's own
  std::filesystem::path stderr_file = {};              // empty: the test's stderr
};

// Load tests stand for a whole fleet at one loopback address: no cap on its new installs.
inline ServiceLaunch FleetOnLoopback(ServiceLaunch launch = {}) {
  launch.more.insert(launch.more.end(), {"--new-installs-per-hour", "100000000"});
  return launch;
}

class ServiceProcess {
 public:
  // `catalogue`: a folder of INF files the service judges drivers by.
  ServiceProcess(const std::string& binary, const std::filesystem::path& database,
                 const std::filesystem::path& catalogue = {}, const ServiceLaunch& launch = {}) {
    std::vector<std::string> args = {binary, "--db", database.string()};
    if (!catalogue.empty()) args.insert(args.end(), {"--catalogue", catalogue.string()});
    args.insert(args.end(), launch.listen.begin(), launch.listen.end());
    args.insert(args.end(), launch.more.begin(), launch.more.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipe_fds[1], 1);
      close(pipe_fds[0]);
      if (launch.soft_open_files > 0) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = launch.soft_open_files;
        if (launch.hard_open_files > 0) limit.rlim_max = launch.hard_open_files;
        setrlimit(RLIMIT_NOFILE, &limit);
      }
      for (const std::string& setting : launch.env) putenv(const_cast<char*>(setting.c_str()));
      if (!launch.stderr_file.empty()) {
        const int err = open(launch.stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err >= 0) dup2(err, 2);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipe_fds[1]);
    ports_ = ReadPorts(pipe_fds[0]);
    close(pipe_fds[0]);
    if (ports_.empty()) throw std::runtime_error("vantrel-service did not start");
    port_ = ports_.front();
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  ~ServiceProcess() { Stop(SIGTERM); }

  // Ends the service with `signal` (SIGKILL: no chance to clean up) and
  // waits for it; its exit code, or -1 when a signal ended it.
  int Stop(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  [[nodiscard]] int Port() const { return port_; }
  // The port of each listener, in the order given.
  [[nodiscard]] const std::vector<int>& Ports() const { return ports_; }
  [[nodiscard]] pid_t Pid() const { return pid_; }
  [[nodiscard]] std::string Site() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // The first line says "... listening on http://127.0.0.1:PORT, https://127.0.0.1:PORT ..."; wait at most 10 s.
  static std::vector<int> ReadPorts(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd, POLLIN, 0};
      if (poll(&ready, 1, 100) <= 0) continue;
      char buffer[256];
      const ssize_t n = read(fd, buffer, sizeof(buffer));
      if (n <= 0) break;
      line.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<int> ports;
    line = line.substr(0, line.find('\n'));
    for (auto at = line.find("127.0.0.1:"); at != std::string::npos; at = line.find("127.0.0.1:", at + 1)) {
      ports.push_back(std::atoi(line.c_str() + at + 10));
    }
    return ports;
  }

  pid_t pid_ = -1;
  int port_ = -1;
  std::vector<int> ports_;
};

}  // namespace vantrel::test
