// Checks of the Windows seams against a real registry and the real services,
// run under wine by the Linux test suite: the registry value rules through
// the ANSI calls, the computer name, DPAPI and the shell launch.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "registry/computer_name.h"
#include "registry/registry_reader.h"
#include "sources/win32_registry.h"
#include "client/upload_exchange.h"
#include "win32/dpapi.h"
#include "win32/settings_store.h"
#include "win32/shell_launcher.h"
#include "win32/wininet_transport.h"

namespace {

// Counts the failed checks across every group; main turns it into the exit status.
int failures = 0;

// Prints one line for each check and never stops the run, so a failure early on still lets every
// later check report.
void Check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAIL", what.c_str());
  if (!ok) ++failures;
}

constexpr const char* kTestKey = "SOFTWARE\\VantrelChecks";

// Creates the key if it is missing and writes the bytes as given, with the given type. The calls'
// results are not checked, so a write that fails shows up only as a wrong read later.
void SetValue(const char* name, DWORD type, const std::string& data) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kTestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
  RegCloseKey(key);
}

void CreateSubkey(const std::string& name) {
  HKEY key = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kTestKey) + "\\Sub\\" + name).c_str(), 0, nullptr, 0,
                  KEY_ALL_ACCESS, nullptr, &key, nullptr);
  RegCloseKey(key);
}

// The value's four bytes in memory order, which is how the registry takes REG_DWORD data.
std::string Dword(DWORD value) { return std::string(reinterpret_cast<const char*>(&value), 4); }

// Each case is written raw and then read back through RegistryReader. The data carries its own
// terminating nulls, so "hello" goes in as 6 bytes. The expected results set the rules: a string
// of 1023 characters reads whole but one of 1024 reads empty, REG_MULTI_SZ gives its first string,
// expandable and binary values read empty, and a DWORD reads as uppercase hex with no leading
// zeros (0x2A5 gives "2A5") or as empty when it is zero. The empty name is the key's default
// value.
void RegistryValueRules() {
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Empty", REG_SZ, std::string(1, '\0'), ""},
      {"Text", REG_SZ, std::string("hello\0", 6), "hello"},
      {"Fits1023", REG_SZ, std::string(1023, 'x') + '\0', std::string(1023, 'x')},
      {"TooLong1024", REG_SZ, std::string(1024, 'x') + '\0', ""},
      {"Multi", REG_MULTI_SZ, std::string("one\0two\0\0", 9), "one"},
      {"Expand", REG_EXPAND_SZ, std::string("%SystemRoot%\0", 13), ""},
      {"Binary", REG_BINARY, std::string("\x01\x02", 2), ""},
      {"Zero", REG_DWORD, Dword(0), ""},
      {"One", REG_DWORD, Dword(1), "1"},
      {"Hex2A5", REG_DWORD, Dword(0x2A5), "2A5"},
      {"High", REG_DWORD, Dword(0x80000000), "80000000"},
      {"", REG_SZ, std::string("default\0", 8), "default"},
  };
  for (const Case& c : cases) SetValue(c.name, c.type, c.data);

  const vantrel::CodePage code_page;
  vantrel::Win32RegistryProvider provider;
  const vantrel::RegistryReader reader(provider, code_page);
  for (const Case& c : cases) {
    const std::string read = reader.ReadRegistryValue(kTestKey, c.name);
    Check(read == c.expected, std::string("value '") + c.name + "' reads as expected (got " +
                                  std::to_string(read.size()) + " characters)");
  }
  // A key that was never created gives an empty string, the same as an unreadable value.
  Check(reader.ReadRegistryValue("SOFTWARE\\VantrelChecks\\Missing", "x").empty(), "a missing key reads empty");

  // wine refuses to create names near the 255-character limit, which the
  // Linux tests of the other sources cover; a long name and the end are checked here.
  CreateSubkey(std::string(200, 'a'));
  CreateSubkey("b");
  // Index 2 is one past the two subkeys just created, so it must give no name.
  const vantrel::ScopedKey sub = reader.Open(std::string(kTestKey) + "\\Sub");
  Check(reader.EnumSubkeyName(sub, 0) == std::string(200, 'a'), "a 200-character subkey name is enumerated whole");
  Check(reader.EnumSubkeyName(sub, 1) == std::string("b"), "subkeys come in the registry's order");
  Check(!reader.EnumSubkeyName(sub, 2), "past the last subkey the enumeration ends");
}

void ComputerName() {
  const vantrel::CodePage code_page;
  vantrel::HostComputerName query(code_page);
  // Zero-filled, so a failing GetComputerNameA leaves an empty name to compare against.
  char expected[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof(expected);
  GetComputerNameA(expected, &size);
  Check(vantrel::ReadComputerName(query, code_page) == expected, "the computer name is the system's");
}

void Dpapi() {
  const auto sealed = vantrel::win32::ProtectForUser("pass word");
  // The sealed form must differ from the input; the round trip below checks that it is not lost.
  Check(sealed && *sealed != "pass word", "a password is protected");
  Check(sealed && vantrel::win32::UnprotectForUser(*sealed) == std::optional<std::string>("pass word"),
        "and comes back unchanged");
  // Bytes that DPAPI did not produce give an empty optional, not garbage text.
  Check(!vantrel::win32::UnprotectForUser("never protected, only some bytes"), "bytes never protected are refused");
}

void Shell() {
  Check(!vantrel::win32::ShellOpen("C:\\no\\such\\file.vantrel-nothing"), "a launch the shell refuses gives false");
}

constexpr const wchar_t* kSettingsKey = L"Software\\VantrelChecks\\Startup";

// Builds a new SavedSettings over the registry each time, so reading through a second instance
// proves that a value reached the registry and was not just held in memory.
vantrel::SavedSettings CheckSettings() {
  return vantrel::SavedSettings(std::make_unique<vantrel::win32::RegistrySettingsStore>(kSettingsKey),
                                std::make_unique<vantrel::win32::DpapiProtection>());
}

// Reads the stored value directly, past the DPAPI layer, to see what the registry actually holds.
std::string RawSetting(const char* name) {
  return vantrel::win32::RegistrySettingsStore(kSettingsKey).Read(name);
}

void SavedSettingsInTheRegistry() {
  auto settings = CheckSettings();
  // Relies on the key starting empty, which is why main runs this before UploadOnWinInet saves a
  // GUID under it.
  Check(settings.LoadInstallGuid().empty() && settings.LoadSavedPassword().empty(), "nothing saved before the first run");
  // The UTF-8 é and the ampersand check that non-ASCII text and punctuation survive the round
  // trip.
  settings.SaveUserName("Jos\xc3\xa9 & co");
  settings.SavePassword("pass word");
  settings.SaveInstallGuid("{ABCD-1234}");
  auto later = CheckSettings();
  Check(later.LoadSavedUserName() == "Jos\xc3\xa9 & co", "the user name comes back, accents and all");
  Check(later.LoadSavedPassword() == "pass word", "the password comes back");
  Check(later.LoadInstallGuid() == "{ABCD-1234}", "the GUID comes back");
  const std::string stored = RawSetting("PWD");
  Check(stored.starts_with("vantrel-dpapi:") && stored.find("pass") == std::string::npos,
        "the password is stored protected, never in the clear");
  // A value written without the "vantrel-dpapi:" prefix is returned unchanged by
  // LoadSavedPassword.
  vantrel::win32::RegistrySettingsStore(kSettingsKey).Write("PWD", "plain secret");
  Check(CheckSettings().LoadSavedPassword() == "plain secret", "a password saved in plain form reads as it is");
  later.ClearSavedCredentials();
  Check(RawSetting("UN").empty() && RawSetting("PWD").empty(), "clearing writes empty values");
}

// Runs the window's event pump until the exchange ends, at most 30 s.
std::optional<bool> PumpUntilFinished(const std::optional<bool>& finished) {
  // `finished` refers to the caller's optional, which the completion callback sets during
  // DispatchMessageW, so each pass sees the update. The unsigned subtraction stays correct across
  // a GetTickCount wrap. The result is nullopt if 30 s pass with no answer.
  const DWORD start = GetTickCount();
  while (!finished && GetTickCount() - start < 30'000) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(10);
  }
  return finished;
}

// The upload on WinINet against the stand-in service whose address the
// test script gives in VANTREL_SITE_URL.
void UploadOnWinInet() {
  const char* site = std::getenv("VANTREL_SITE_URL");
  // Check returns void, so one failure is recorded and the rest of the upload checks are skipped.
  if (site == nullptr) return Check(false, "VANTREL_SITE_URL names the service");
  auto settings = CheckSettings();
  // Clearing the GUID makes the service supply a new one; 38 characters is a braced GUID.
  settings.SaveInstallGuid("");
  std::string install_guid;
  std::optional<bool> finished;
  std::vector<std::string> failures_shown;
  std::string opened;
  vantrel::win32::WinInetTransport transport;
  vantrel::UploadExchange exchange(settings, {site, site}, transport,
                                   {[&](std::string_view message) { failures_shown.emplace_back(message); }, [] {},
                                    [&](const std::string& url) {
                                      opened = url;
                                      return true;
                                    },
                                    [&](bool completed) { finished = completed; }},
                                   install_guid);
  // The '&' inside a value is sent as %26, and the password holds a raw '&', to check that neither
  // breaks the form body.
  exchange.TransmitHardwareList({"DPRD0=Caf\xc3\xa9+%26+Bar&DC0=M&DV0=8086&DP0=100E&DVR0=1.0&DD0=1-1-2020&DCLS0=NET"
                                "&DF0=Network+adapters&DT0=PCI&DriverCount=0&OS=10.0.19045"},
                                {true, "me", "p&w"});
  // Pending right after the call shows that TransmitHardwareList returns before the transfer ends.
  Check(exchange.Pending(), "the upload is under way without blocking");
  Check(PumpUntilFinished(finished) == std::optional<bool>(true), "the service's answer arrives through the pump");
  Check(install_guid.size() == 38 && settings.LoadInstallGuid() == install_guid, "its GUID is saved in the registry");
  Check(opened == std::string(site) + "/UserCatch.asp?guid=" + install_guid + "&AppVersion=5.3.0.0&z-index=1",
        "the results page is opened");
  Check(failures_shown.empty(), "no failure shown");

  // Nothing listens on port 9: a failed transfer, the GUID kept.
  finished.reset();
  // No opener is given, because a failed transfer must not open any page.
  vantrel::UploadExchange nowhere(settings, {"http://127.0.0.1:9", "http://127.0.0.1:9"}, transport,
                                  {[&](std::string_view message) { failures_shown.emplace_back(message); }, [] {}, {},
                                   [&](bool completed) { finished = completed; }},
                                  install_guid);
  // The 5 s limit ends the failed transfer well inside PumpUntilFinished's 30 s.
  nowhere.SetTransferTimeout(std::chrono::milliseconds(5000));
  nowhere.TransmitHardwareList({"&DriverCount=-1&OS=10.0.19045"}, {});
  Check(PumpUntilFinished(finished) == std::optional<bool>(false), "no service: the transfer fails");
  // failures_shown was empty after the first exchange, so this compare checks for exactly one
  // message.
  Check(failures_shown == std::vector<std::string>{"Transmission Failed. Please Run Vantrel Again."},
        "and the failure message is shown");
  // The GUID saved by the first exchange is still there after the failure.
  Check(settings.LoadInstallGuid().size() == 38, "the saved GUID stays");
}

}  // namespace

int main() {
  // The order matters: SavedSettingsInTheRegistry expects no saved GUID, and UploadOnWinInet saves
  // one under the same key.
  RegistryValueRules();
  ComputerName();
  Dpapi();
  Shell();
  SavedSettingsInTheRegistry();
  UploadOnWinInet();
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
