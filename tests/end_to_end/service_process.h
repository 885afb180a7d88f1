#pragma once
// Runs the real vantrel-service on a free 127.0.0.1 port for the life of the object.

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vantrel::test {

class ServiceProcess {
 public:
  // `catalogue`: a folder of INF files the service judges drivers by.
  ServiceProcess(const std::string& binary, const std::filesystem::path& database,
                 const std::filesystem::path& catalogue = {}) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipe_fds[1], 1);
      close(pipe_fds[0]);
      if (catalogue.empty()) {
        execl(binary.c_str(), binary.c_str(), "--port", "0", "--db", database.c_str(), nullptr);
      } else {
        execl(binary.c_str(), binary.c_str(), "--port", "0", "--db", database.c_str(), "--catalog", catalogue.c_str(),
              nullptr);
      }
      _exit(127);
    }
    close(pipe_fds[1]);
    port_ = ReadPort(pipe_fds[0]);
    close(pipe_fds[0]);
    if (port_ <= 0) throw std::runtime_error("vantrel-service did not start");
  }
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;
  ~ServiceProcess() { Stop(SIGTERM); }

  // Ends the service with `signal` (SIGKILL: no chance to clean up) and waits for it.
  void Stop(int signal) {
    if (pid_ <= 0) return;
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  [[nodiscard]] int Port() const { return port_; }
  [[nodiscard]] pid_t Pid() const { return pid_; }
  [[nodiscard]] std::string Site() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // The first line says "... listening on http://127.0.0.1:PORT ..."; wait at most 10 s.
  static int ReadPort(int fd) {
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
    const auto at = line.find("127.0.0.1:");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 10);
  }

  pid_t pid_ = -1;
  int port_ = -1;
};

}  // namespace vantrel::test
