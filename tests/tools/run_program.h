/*
 * Forks, sends the child's stdout and stderr into two temporary files, runs the program directly
 * with execv, and waits for it. Then it reads both files back from the start and removes them.
 * ReadAll keeps reading until read returns zero or an error. The exit code is the child's status,
 * or 128 plus the signal number if a signal ended it, and 127 when execv itself fails.
 */
#pragma once
// Runs a program with arguments (no shell) and captures what it printed.

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <vector>

namespace vantrel::test {

struct ProgramResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

inline std::string ReadAll(int fd) {
  std::string text;
  std::array<char, 65536> buffer;
  ssize_t n;
  while ((n = read(fd, buffer.data(), buffer.size())) > 0) text.append(buffer.data(), static_cast<std::size_t>(n));
  return text;
}

// Output goes through temporary files, so a large output cannot dead-lock a pipe.
inline ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                                const std::vector<std::string>& env = {}) {
  char out_name[] = "/tmp/vantrel-out-XXXXXX";
  char err_name[] = "/tmp/vantrel-err-XXXXXX";
  const int out_fd = mkstemp(out_name);
  const int err_fd = mkstemp(err_name);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Set after the fork, these variables change only the child's environment, which execv passes
    // on to the program.
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ProgramResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The child wrote through the same open file descriptions and moved their offsets, so both files
  // are rewound before reading.
  lseek(out_fd, 0, SEEK_SET);
  lseek(err_fd, 0, SEEK_SET);
  result.out = ReadAll(out_fd);
  result.err = ReadAll(err_fd);
  close(out_fd);
  close(err_fd);
  unlink(out_name);
  unlink(err_name);
  return result;
}

}  // namespace vantrel::test
