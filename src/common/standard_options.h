#pragma once
// --help and --version, answered the same way by every Vantrel program.

#include <iostream>
#include <optional>
#include <string_view>

namespace vantrel {

// The exit status when `arg` is --help (or -h) or --version, after printing
// the help or "PROGRAM VERSION"; nullopt for any other argument.
template <typename PrintHelp>
std::optional<int> StandardOption(std::string_view arg, std::string_view program, std::string_view version,
                                  PrintHelp&& print_help) {
  if (arg == "--help" || arg == "-h") {
    print_help();
    return 0;
  }
  if (arg == "--version") {
    std::cout << program << ' ' << version << '\n';
    return 0;
  }
  return std::nullopt;
}

}  // namespace vantrel
