/*
 * Turns command-line options into an opened registry source. The caller's argument loop offers
 * each argument to ParseSourceOption, which fills SourceOptions, and then calls OpenSource once.
 * OpenSource reads a reg file itself and leaves every other source to the platform build.
 * SourceOptionsHelp prints only the options that the current build accepts.
 */
#include "sources/source_options.h"

#include <string_view>

#include "sources/reg_file.h"
#include "sources/opened_sources.h"

namespace vantrel {

// A reg file takes precedence over hive and machine-root options. The null name query makes
// TreeSource use the name stored in the export.
std::unique_ptr<OpenedSource> OpenSource(const SourceOptions& options, const CodePage& code_page) {
  if (options.reg_file) {
    try {
      return std::make_unique<TreeSource>(LoadRegFile(*options.reg_file, code_page), nullptr, code_page);
    } catch (const RegFileError& error) {
      throw SourceError(error.what());
    }
  }
  return OpenPlatformSource(options, code_page);
}

// Repeating an option overwrites the earlier value. `--code-page` is only recorded here; it has no
// effect until the caller builds a CodePage from it.
bool ParseSourceOption(int argc, char** argv, int& i, SourceOptions& options) {
  const std::string_view option = argv[i];
  auto argument = [&]() -> std::string {
    // The option is checked before `i` advances, so a missing argument leaves `i` on the option
    // itself.
    if (i + 1 >= argc) throw std::invalid_argument("option " + std::string(option) + " needs an argument");
    return argv[++i];
  };
  if (option == "--reg") {
    options.reg_file = argument();
  } else if (option == "--system-hive") {
    options.system_hive = argument();
  } else if (option == "--software-hive") {
    options.software_hive = argument();
  } else if (option == "--machine-root") {
    options.machine_root = argument();
  } else if (option == "--code-page") {
    options.code_page = argument();
  } else {
    return false;
  }
  return true;
}

// The two builds list different options, but both end with the same `--code-page` line appended
// after the conditional text.
std::string SourceOptionsHelp() {
#ifdef _WIN32
  // Offline hives need libhivex, which the Windows build does not carry.
  return "  --reg FILE             read a registry export (.reg, REGEDIT4 or version 5)\n"
         "                         (default: this machine's registry; offline hive files\n"
         "                         are read by the Linux build, which has libhivex)\n"
#else
  return "  --reg FILE             read a registry export (.reg, REGEDIT4 or version 5)\n"
         "  --system-hive FILE     read an offline Windows SYSTEM hive\n"
         "  --software-hive FILE   read an offline Windows SOFTWARE hive\n"
         "  --machine-root DIR     read the live machine from a copy of its /sys, /proc\n"
         "                         and /etc below DIR (default: this machine)\n"
#endif
         "  --code-page NAME       ANSI code page of registry texts (default " +
         std::string(CodePage::kDefaultName) + ")\n";
}

}  // namespace vantrel
