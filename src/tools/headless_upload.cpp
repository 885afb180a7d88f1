/*
 * Runs the hardware-list upload with no window: reads the saved user name, password and settings,
 * then either prints the masked request body or drives an UploadExchange over a QtTransport. A
 * local QEventLoop blocks until the exchange reports completion through its hooks, and the loop's
 * exit code becomes the process status.
 */
#include "tools/headless_upload.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>
#include <string>

#include "client/upload_exchange.h"
#include "qt/machine_settings.h"
#include "qt/qt_transport.h"
#include "qt/settings_store.h"

namespace vantrel {

HardwareUpload ParseHelperInput(std::string_view input) {
  const std::size_t newline = input.find('\n');
  // Example: "LIST\nDETAILS\n" splits at the first newline into "LIST" and "DETAILS", with one
  // trailing newline dropped.
  if (newline == std::string_view::npos) return {std::string(input), {}};
  std::string_view details = input.substr(newline + 1);
  if (details.ends_with('\n')) details.remove_suffix(1);
  return {std::string(input.substr(0, newline)), std::string(details)};
}

int RunHeadlessUpload(const HardwareUpload& upload, const HeadlessUploadOptions& options) {
  SavedSettings settings = UserSavedSettings();
  MemberCredentials credentials;
  credentials.user_name = settings.LoadSavedUserName();
  credentials.password = settings.LoadSavedPassword();
  // Credentials count as a member login only when both the saved name and password are non-empty.
  credentials.member = !credentials.user_name.empty() && !credentials.password.empty();

  // A dry run prints the masked body and returns before any transport or event loop is created.
  if (options.dry_run) {
    const std::string body = MaskedRequestBody(upload, settings.LoadInstallGuid(), credentials);
    std::printf("%s\n", body.c_str());
    return 0;
  }

  std::string install_guid;
  std::string failure;
  QEventLoop loop;
  QtTransport transport;
  // The lambdas record a failure message, pump Qt events, print the results address and accept it,
  // and end the loop with 0 for completion or 1 otherwise.
  UploadExchange::Hooks hooks{
      [&failure](std::string_view message) { failure = message; },
      [] { QCoreApplication::processEvents(); },
      [](const std::string& url) {
        std::printf("%s\n", url.c_str());
        return true;
      },
      [&loop](bool completed) { loop.exit(completed ? 0 : 1); }};
  UploadExchange exchange(settings, ServiceAddresses::Resolve(ReadMachineAddresses()), transport, hooks, install_guid);
  exchange.TransmitHardwareList(upload, credentials);
  // Blocks until the completion hook calls exit; the value passed there is what exec returns.
  const int status = loop.exec();
  if (status != 0) std::fprintf(stderr, "vantrel-inventory: %s\n", failure.c_str());
  return status;
}

}  // namespace vantrel
