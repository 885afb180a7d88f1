// What systemd learns from the service through its notification socket:
// ready once it serves, alive while the watchdog asks, stopping at SIGTERM.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "end_to_end/service_process.h"
#include "real_hives.h"

namespace vantrel {
namespace {

// The socket systemd would listen on, at a path of the test's own.
class NotifySocket {
 public:
  // The socket is a datagram socket, like the one systemd uses. `bound_` stays false when either
  // socket() or bind() fails. strncpy copies at most size − 1 bytes into the zeroed address, so
  // the path always ends in a terminator.
  explicit NotifySocket(const std::filesystem::path& path)
      : path_(path.string()), fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;
  ~NotifySocket() {
    if (fd_ >= 0) close(fd_);
  }
  [[nodiscard]] bool Bound() const { return bound_; }
  [[nodiscard]] const std::string& Path() const { return path_; }

  // Every line of the messages that arrive within `wait`.
  std::vector<std::string> Lines(std::chrono::milliseconds wait) {
    std::vector<std::string> lines;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{fd_, POLLIN, 0};
      // Polling in 50 ms steps keeps the deadline checked often when nothing arrives.
      if (poll(&ready, 1, 50) <= 0) continue;
      char message[4096];
      const ssize_t n = recv(fd_, message, sizeof(message), 0);
      if (n <= 0) continue;
      std::string text(message, static_cast<std::size_t>(n));
      // Each datagram is split on '\n'. For "READY=1\nSTATUS=x" the result is two lines; a
      // trailing newline adds no empty line, since `start` then reaches the end.
      for (std::size_t start = 0; start < text.size();) {
        const auto end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
      }
    }
    return lines;
  }

 private:
  std::string path_;
  int fd_;
  bool bound_ = false;
};

long CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return std::ranges::count(lines, line);
}

TEST(ServiceSystemd, ReadyWhenServingAliveForTheWatchdogStoppingAtSigterm) {
  const test::TempDir dir;
  NotifySocket notify(dir.Path() / "notify");
  ASSERT_TRUE(notify.Bound());
  test::ServiceLaunch launch;
  // WATCHDOG_USEC of 400000 is 400 ms. The expectation below allows for a ping at about half that
  // interval.
  launch.env = {"NOTIFY_SOCKET=" + notify.Path(), "WATCHDOG_USEC=400000"};
  test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db", {}, launch);

  // Within 1.5 s the service must report ready exactly once and ping at least twice, but not yet
  // say it is stopping.
  const auto serving = notify.Lines(std::chrono::milliseconds(1500));
  EXPECT_EQ(CountOf(serving, "READY=1"), 1);
  EXPECT_GE(CountOf(serving, "WATCHDOG=1"), 2) << "a ping every 200 ms or so while the workers answer";
  EXPECT_EQ(CountOf(serving, "STOPPING=1"), 0);

  EXPECT_EQ(service.Stop(SIGTERM), 0);
  // STOPPING=1 is sent before the exit that Stop waited for, so it is already queued on the socket
  // when this read starts.
  const auto stopping = notify.Lines(std::chrono::milliseconds(300));
  EXPECT_EQ(CountOf(stopping, "STOPPING=1"), 1);
}

TEST(ServiceSystemd, WithoutTheUnitsWatchdogNoPings) {
  const test::TempDir dir;
  NotifySocket notify(dir.Path() / "notify");
  ASSERT_TRUE(notify.Bound());
  test::ServiceLaunch launch;
  // Without WATCHDOG_USEC in the environment, READY=1 must still come, but no WATCHDOG=1 ping may
  // be sent.
  launch.env = {"NOTIFY_SOCKET=" + notify.Path()};
  const test::ServiceProcess service(VANTREL_SERVICE_BIN, dir.Path() / "service.db", {}, launch);
  const auto lines = notify.Lines(std::chrono::milliseconds(1000));
  EXPECT_EQ(CountOf(lines, "READY=1"), 1);
  EXPECT_EQ(CountOf(lines, "WATCHDOG=1"), 0);
}

}  // namespace
}  // namespace vantrel
