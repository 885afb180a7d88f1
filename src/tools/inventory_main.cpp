// vantrel-inventory: prints the hardware list or the whole inventory of a
// registry source.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "common/standard_options.h"
#include "inventory/checked_inventory.h"
#include "inventory/hardware_list.h"
#include "tools/inventory_json.h"
#ifndef _WIN32
#include "tools/upload_helper.h"
#endif

namespace {

// Exit 1 covers unreadable sources, output failures, a missing upload helper and internal errors;
// exit 2 covers command-line mistakes.
constexpr int kExitSourceError = 1;
constexpr int kExitUsage = 2;

void PrintHelp() {
  std::cout << "Usage: vantrel-inventory [OPTION]...\n"
               "Print the hardware list, or the whole device inventory, of a registry source.\n\n"
               "Sources:\n"
            << vantrel::SourceOptionsHelp()
            << "\nOutput:\n"
               "  --format hwlist|json   the hardware list (default) or the whole inventory\n"
               "  --upload               send the hardware list to the service (VANTREL_SITE_URL)\n"
               "                         with the saved install GUID; print the results page\n"
               "  --dry-run              with --upload: print the exact body, password masked,\n"
               "                         and send nothing\n"
               "  --help                 show this help and exit\n"
               "  --version              show the version and exit\n\n"
               "Exit status: 0 on success, 1 when the source cannot be read, 2 on a usage error.\n";
}

// Holds what was parsed from the command line; format stays "hwlist" unless --format changes it.
struct Options {
  vantrel::SourceOptions source;
  std::string format = "hwlist";
  bool upload = false;
  bool dry_run = false;
};

// Prints the message with a hint to --help and returns the usage exit status, so callers can
// return it directly.
int Usage(std::string_view message) {
  std::cerr << "vantrel-inventory: " << message << "\nTry 'vantrel-inventory --help'.\n";
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      // Help and version are handled first and end the program with the status they return.
      if (const auto status = vantrel::StandardOption(arg, "vantrel-inventory", VANTREL_VERSION, PrintHelp)) return *status;
      // Source options consume their own argument and move i past it.
      if (vantrel::ParseSourceOption(argc, argv, i, options.source)) continue;
      if (arg == "--upload" || arg == "--dry-run") {
        (arg == "--upload" ? options.upload : options.dry_run) = true;
        continue;
      }
      // A --format with nothing after it is not matched here and is reported below as an unknown
      // option.
      if (arg == "--format" && i + 1 < argc) {
        options.format = argv[++i];
        if (options.format != "hwlist" && options.format != "json") {
          return Usage("unknown format '" + options.format + "' (use hwlist or json)");
        }
        continue;
      }
      return Usage("unknown option '" + std::string(arg) + "'");
    }
  } catch (const std::invalid_argument& error) {
    return Usage(error.what());
  }
  // Checked after all arguments are read, so the two flags can appear in either order.
  if (options.dry_run && !options.upload) return Usage("--dry-run goes with --upload");

  try {
    // An unknown or multi-byte code page name throws invalid_argument, which the handler below
    // reports as a usage error.
    const vantrel::CodePage code_page(options.source.code_page);
    const auto run = vantrel::TakeCheckedInventory(options.source, code_page);
    const std::string hardware_list = vantrel::EncodeHardwareList(run);
#ifdef _WIN32
    if (options.upload) {
      std::cerr << "vantrel-inventory: --upload is part of the Linux build\n";
      return kExitSourceError;
    }
#else
    // An upload hands the run to the helper and returns its exit status, so --format has no effect
    // here.
    if (options.upload) {
      const auto helper = vantrel::FindUploadHelper();
      if (!helper) {
        std::cerr << "vantrel-inventory: --upload needs the vantrel-upload helper, which is not installed\n";
        return kExitSourceError;
      }
      // Ignoring SIGPIPE means that if the helper exits before reading everything, the write fails
      // with an error instead of killing this process.
      std::signal(SIGPIPE, SIG_IGN);
      return vantrel::RunUploadHelper(*helper, vantrel::EncodeHardwareUpload(run), options.dry_run);
    }
#endif
    if (options.format == "json") {
      std::cout << vantrel::InventoryToJson(run, hardware_list) << "\n";
    } else {
      std::cout << hardware_list << "\n";
    }
    // Flushing before checking the stream makes write failures, such as a full disk or a closed
    // pipe, show up here as exit 1.
    std::cout.flush();
    if (!std::cout) {
      std::cerr << "vantrel-inventory: cannot write the output\n";
      return kExitSourceError;
    }
  } catch (const std::invalid_argument& error) {
    return Usage(error.what());
  } catch (const vantrel::SourceError& error) {
    std::cerr << "vantrel-inventory: " << error.what() << "\n";
    return kExitSourceError;
  } catch (const std::exception& error) {  // a fault of ours: say so rather than abort
    std::cerr << "vantrel-inventory: internal error: " << error.what() << "\n";
    return kExitSourceError;
  }
  return 0;
}
