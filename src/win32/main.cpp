// vantrel.exe: the desktop client on Windows. Shows the splash, then the main
// window, whose run takes the inventory of this machine's registry, posts the
// hardware list and opens the results page.

#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "client/service_addresses.h"
#include "inventory/checked_inventory.h"
#include "win32/form_main.h"
#include "win32/form_splash.h"
#include "win32/settings_store.h"
#include "win32/shell_launcher.h"
#include "win32/text_conversion.h"

namespace {

// The system's millisecond tick and sleep.
class SystemTime final : public vantrel::Clock, public vantrel::Sleeper {
 public:
  std::uint32_t Ticks() override { return timeGetTime(); }
  void Sleep(std::uint32_t milliseconds) override { ::Sleep(milliseconds); }
};

void Say(const std::string& text, UINT icon = MB_ICONINFORMATION) {
  MessageBoxW(nullptr, vantrel::win32::Wide(text).c_str(), L"Vantrel", MB_OK | icon);
}

constexpr const char* kHelp =
    "Usage: vantrel [OPTION]...\n"
    "Send this machine's hardware list to the driver-update service and open the results.\n\n"
    "  --reg FILE     read a registry export instead of this machine's registry\n"
    "  --help         show this help\n"
    "  --version      show the version\n\n"
    "Offline hive files (--system-hive) are read by the Linux build, which has libhivex.\n"
    "The service: VANTREL_SITE_URL and VANTREL_SECURE_SITE_URL in the environment, else SiteUrl and "
    "SecureSiteUrl under HKEY_LOCAL_MACHINE\\Software\\Vantrel (set by the installer's /SITE= and "
    "/SECURESITE=), else the built-in address.";

// The options of the command line; nullopt when the program is done (help, an error).
std::optional<vantrel::SourceOptions> ParseCommandLine() {
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) args.push_back(vantrel::win32::Utf8(arguments[i]));
  LocalFree(arguments);
  vantrel::SourceOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      Say(kHelp);
      return std::nullopt;
    }
    if (args[i] == "--version") {
      Say("vantrel " VANTREL_VERSION);
      return std::nullopt;
    }
    if (args[i] == "--reg" && i + 1 < args.size()) {
      options.reg_file = std::filesystem::u8path(args[++i]);
      continue;
    }
    Say("Unknown option '" + args[i] + "'.\n\n" + kHelp, MB_ICONWARNING);
    return std::nullopt;
  }
  return options;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const auto options = ParseCommandLine();
  if (!options) return 0;
  const vantrel::CodePage code_page(options->code_page);
  vantrel::SavedSettings settings = vantrel::win32::UserSavedSettings();
  SystemTime time;
  timeBeginPeriod(1);

  // The registry is read afresh at every run, when the run reaches its upload.
  // A source that cannot be read is named in a message box and nothing is sent.
  auto build_hardware_list = [&options, &code_page](HWND owner) -> std::optional<vantrel::HardwareUpload> {
    try {
      return vantrel::BuildCheckedUpload(*options, code_page);
    } catch (const vantrel::SourceError& error) {
      MessageBoxW(owner, vantrel::win32::Wide(error.what()).c_str(), L"Vantrel", MB_OK);
      return std::nullopt;
    }
  };
  vantrel::win32::FormMain form_main({settings, vantrel::ServiceAddresses::Resolve(vantrel::win32::ReadMachineAddresses()), build_hardware_list,
                                      vantrel::win32::ShellUrlLauncher(), time, time});
  {
    vantrel::win32::FormSplash splash(form_main);
    vantrel::ShowSplashThenMain(splash, time);
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form_main.TranslateDialogKey(message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  timeEndPeriod(1);
  return 0;
}
