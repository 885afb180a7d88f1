// vantrel-upload: the client's upload without a window, for vantrel-inventory
// --upload. Reads the upload (its values form-encoded) on standard input, posts it with the saved
// install GUID and prints the results page address.

#include <QCoreApplication>
#include <QNetworkProxyFactory>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

#include "tools/headless_upload.h"

int main(int argc, char** argv) {
  bool dry_run = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--dry-run") {
      dry_run = true;
    } else if (arg == "--help") {
      std::cout << "Usage: vantrel-upload [--dry-run] < UPLOAD\n"
                   "Used by vantrel-inventory --upload; see vantrel-inventory(1).\n";
      return 0;
    } else {
      std::cerr << "vantrel-upload: unknown option '" << arg << "'\n";
      return 2;
    }
  }
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Vantrel"));
  QCoreApplication::setOrganizationName(QStringLiteral("Vantrel"));
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  return vantrel::RunHeadlessUpload(vantrel::ParseHelperInput(input), {dry_run});
}
