#pragma once
// --upload hands the hardware list to the vantrel-upload helper, which holds
// the network and settings code, so that the inventory tool itself starts
// without loading Qt.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

// The helper next to this program, or in ../libexec/vantrel when installed.
std::optional<std::string> FindUploadHelper();

// Runs the helper with the list on its standard input; returns its exit
// status, or 1 with a message on stderr when it cannot be run. The caller
// ignores SIGPIPE, so that a helper that stops reading cannot kill it.
int RunUploadHelper(const std::string& helper, std::string_view hardware_list, bool dry_run);

}  // namespace vantrel
