/*
 * Uploads by running a separate helper program: FindUploadHelper looks for it next to this
 * executable or in a libexec folder beside it, and RunUploadHelper starts it with a pipe as
 * standard input, writes the upload text into the pipe and waits for the helper to exit. The
 * written text is the hardware list, a newline and the device details, which is the form
 * ParseHelperInput splits.
 */
#include "tools/upload_helper.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace vantrel {

std::optional<std::string> FindUploadHelper() {
  std::error_code error;
  // The running executable's path comes from /proc, which exists on Linux; if it cannot be read,
  // no helper is found.
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  // For /usr/bin/vantrel-inventory the candidates are /usr/bin/vantrel-upload, then
  // /usr/libexec/vantrel/vantrel-upload; the first one that is executable wins.
  for (const auto& candidate : {self.parent_path() / "vantrel-upload",
                                self.parent_path().parent_path() / "libexec" / "vantrel" / "vantrel-upload"}) {
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return std::nullopt;
}

int RunUploadHelper(const std::string& helper, const HardwareUpload& upload, bool dry_run) {
  const std::string input = upload.hardware_list + "\n" + upload.device_details;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    std::fprintf(stderr, "vantrel-inventory: cannot start %s: %s\n", helper.c_str(), std::strerror(errno));
    return 1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child gets the read end as standard input and closes its copy of the write end; otherwise
  // the helper would never see end of input.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  std::vector<char*> argv{const_cast<char*>(helper.c_str())};
  if (dry_run) argv.push_back(const_cast<char*>("--dry-run"));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, helper.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // After spawning, the parent needs only the write end.
  close(pipe_fds[0]);
  if (spawned != 0) {
    close(pipe_fds[1]);
    std::fprintf(stderr, "vantrel-inventory: cannot start %s: %s\n", helper.c_str(), std::strerror(spawned));
    return 1;
  }
  for (std::size_t written = 0; written < input.size();) {
    const ssize_t n = write(pipe_fds[1], input.data() + written, input.size() - written);
    // Interrupted writes are retried; any other error, such as EPIPE once the helper has exited,
    // stops writing.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  // Closing the write end gives the helper end of input, which it needs before it can finish.
  close(pipe_fds[1]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The helper's own exit status is returned, and death by a signal counts as 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace vantrel
