// vantrel: the desktop client. Shows the splash, then the main window, whose
// run takes the inventory, posts the hardware list and opens the results page.

#include <QApplication>
#include <QNetworkProxyFactory>
#include <iostream>
#include <string_view>

#include "common/standard_options.h"
#include "qt/checked_hardware_list.h"
#include "qt/desktop_launcher.h"
#include "qt/form_main.h"
#include "qt/machine_settings.h"
#include "qt/form_splash.h"
#include "qt/settings_store.h"

namespace {

// Prints the usage text for --help; the source options' own lines come from SourceOptionsHelp.
void PrintHelp() {
  std::cout << "Usage: vantrel [OPTION]...\n"
               "Send this machine's hardware list to the driver-update service and open the results.\n\n"
               "Sources (default: this machine):\n"
            << vantrel::SourceOptionsHelp()
            << "  --help                 show this help and exit\n"
               "  --version              show the version and exit\n\n"
               "The service: VANTREL_SITE_URL and VANTREL_SECURE_SITE_URL in the environment, else\n"
               "SiteUrl and SecureSiteUrl in /etc/xdg/Vantrel/Vantrel.conf, else the built-in address.\n"
               "HTTPS is checked against the system's certificate authorities (and SSL_CERT_FILE).\n";
}

}  // namespace

// Every argument is checked before QApplication exists, so help, version and bad options end the
// program without starting Qt.
int main(int argc, char** argv) {
  vantrel::SourceOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // A standard option returns the status to exit with; any other argument falls through to the
    // source options.
    if (const auto status = vantrel::StandardOption(arg, "vantrel", VANTREL_VERSION, PrintHelp)) return *status;
    try {
      // A source option with a bad value throws invalid_argument, which ends the program with
      // status 2.
      if (vantrel::ParseSourceOption(argc, argv, i, options)) continue;
    } catch (const std::invalid_argument& error) {
      std::cerr << "vantrel: " << error.what() << "\n";
      return 2;
    }
    // Anything that matched neither kind also ends with status 2.
    std::cerr << "vantrel: unknown option '" << arg << "'\nTry 'vantrel --help'.\n";
    return 2;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vantrel"));
  QApplication::setOrganizationName(QStringLiteral("Vantrel"));
  QApplication::setApplicationDisplayName(QStringLiteral("Vantrel"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/artwork/icon.svg")));

  std::shared_ptr<const vantrel::CodePage> code_page;
  try {
    // A code page that cannot be built ends the program with status 2 before any window exists.
    code_page = std::make_shared<const vantrel::CodePage>(options.code_page);
  } catch (const std::invalid_argument& error) {
    std::cerr << "vantrel: " << error.what() << "\n";
    return 2;
  }

  // Network requests follow the system's proxy settings.
  QNetworkProxyFactory::setUseSystemConfiguration(true);
  vantrel::SavedSettings settings = vantrel::UserSavedSettings();
  vantrel::SystemTime time;
  // The same SystemTime serves as both clock and sleeper. show_failure is left empty, so failures
  // appear in message boxes.
  vantrel::FormMain form_main({settings, vantrel::ServiceAddresses::Resolve(vantrel::ReadMachineAddresses()),
                               vantrel::CheckedHardwareList(options, code_page),
                               vantrel::DesktopUrlLauncher(), time, time, {}});
  vantrel::FormSplash splash;
  // The start-up sequence runs here, ahead of the event loop, and pumps events itself through its
  // view.
  vantrel::ShowSplashThenMain(splash, form_main, time);
  return QApplication::exec();
}
