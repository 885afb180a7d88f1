#include "tools/headless_upload.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <cstdio>

#include "services/saved_settings.h"
#include "upload/upload_exchange.h"

namespace vantrel {

int RunHeadlessUpload(const QString& hardware_list, const HeadlessUploadOptions& options) {
  SavedSettings settings(std::make_unique<PasswordProtector>(DefaultKeyStore()));
  MemberCredentials credentials;
  credentials.user_name = settings.LoadSavedUserName();
  credentials.password = settings.LoadSavedPassword();
  credentials.member = !credentials.user_name.isEmpty() && !credentials.password.isEmpty();

  if (options.dry_run) {
    const QString body = MaskedRequestBody(hardware_list, settings.LoadInstallGuid(), credentials);
    std::printf("%s\n", body.toUtf8().constData());
    return 0;
  }

  QString install_guid;
  QString failure;
  QEventLoop loop;
  UploadExchange::Hooks hooks{
      [&failure](const QString& message) { failure = message; },
      [] { QCoreApplication::processEvents(); },
      [](const QString& url) {
        std::printf("%s\n", url.toUtf8().constData());
        return true;
      }};
  UploadExchange exchange(settings, ServiceAddresses::FromEnvironment(), hooks, install_guid);
  QObject::connect(&exchange, &UploadExchange::exchangeFinished, &loop, [&loop](bool completed) {
    loop.exit(completed ? 0 : 1);
  });
  exchange.TransmitHardwareList(hardware_list, credentials);
  const int status = loop.exec();
  if (status != 0) std::fprintf(stderr, "vantrel-inventory: %s\n", failure.toUtf8().constData());
  return status;
}

}  // namespace vantrel
