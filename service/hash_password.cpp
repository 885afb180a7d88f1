/*
 * Implements the hash-password command. The password is read from the terminal with echo off and a
 * second entry to confirm, or as one line of piped standard input. The command then prints the
 * line that AdminUserLine builds. Misuse, a missing or empty password, a mismatch and any
 * exception from AdminUserLine all give exit status 2.
 */
#include "hash_password.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include "routes/admin_login.h"

namespace {

// Echo off on the terminal for the object's life.
class HiddenInput {
 public:
  // When standard input is not a terminal, tcgetattr fails and active_ stays false, so neither the
  // constructor nor the destructor touches the terminal.
  HiddenInput() : active_(tcgetattr(STDIN_FILENO, &saved_) == 0) {
    if (!active_) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // TCSAFLUSH also drops any input typed before echo was switched off.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  HiddenInput(const HiddenInput&) = delete;
  HiddenInput& operator=(const HiddenInput&) = delete;
  ~HiddenInput() {
    if (active_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }

 private:
  termios saved_{};
  bool active_;
};

std::optional<std::string> ReadLine(std::string_view prompt, bool terminal) {
  std::string line;
  if (terminal) {
    std::cerr << prompt << std::flush;
    // Scoped to the read alone, so echo is back on before the newline is written.
    const HiddenInput hidden;
    if (!std::getline(std::cin, line)) return std::nullopt;
    std::cerr << "\n";
  } else if (!std::getline(std::cin, line)) {
    return std::nullopt;
  }
  // Strips the CR of CRLF-ended piped input.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

int HashPasswordCommand(std::span<const std::string_view> args) {
  if (args.size() != 1 || args[0].starts_with("-")) {
    std::cerr << "Usage: vantrel-service hash-password NAME\n"
                 "Writes NAME's line of an --admin-users file, the password read from the terminal\n"
                 "or as one line of standard input.\n";
    // Asking for help exits with 0, and any other misuse with 2.
    return args.size() == 1 && (args[0] == "--help" || args[0] == "-h") ? 0 : 2;
  }
  const bool terminal = isatty(STDIN_FILENO) != 0;
  const auto password = ReadLine("Password for " + std::string(args[0]) + ": ", terminal);
  if (!password || password->empty()) {
    std::cerr << "vantrel-service: no password given\n";
    return 2;
  }
  // Compares optionals, so reaching end of input on the second read also counts as a mismatch.
  if (terminal && ReadLine("Again: ", terminal) != password) {
    std::cerr << "vantrel-service: the passwords differ\n";
    return 2;
  }
  try {
    std::cout << vantrel::service::AdminUserLine(args[0], *password) << std::endl;
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "vantrel-service: " << error.what() << "\n";
    return 2;
  }
}
