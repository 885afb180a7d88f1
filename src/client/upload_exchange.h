#pragma once
// Posts the hardware list to the service and turns its answer into the saved
// install GUID and the opened results page. The transfer is the transport's;
// the rules for the answer are here, once for every front end.

#include <functional>
#include <string>
#include <string_view>

#include "client/request_body.h"
#include "client/saved_settings.h"
#include "client/service_addresses.h"
#include "client/transport.h"
#include "client/web_launcher.h"

namespace vantrel {

inline constexpr std::size_t kAnswerPieceBytes = 1024;
inline constexpr std::string_view kTransmissionFailed = "Transmission Failed. Please Run Vantrel Again.";

// What the user reads when the member option is selected and the site would
// carry the password in the clear.
std::string InsecureSiteMessage(std::string_view site);

class UploadExchange final : private TransferEvents {
 public:
  struct Hooks {
    std::function<void(std::string_view message)> show_failure;  // a modal message box
    std::function<void()> pump_events;
    UrlLauncher launcher;
    // After the answer has been handled (true) or the failure shown (false).
    std::function<void(bool completed)> finished;
  };

  UploadExchange(SavedSettings& settings, ServiceAddresses addresses, Transport& transport, Hooks hooks,
                 std::string& install_guid);
  ~UploadExchange() override;
  UploadExchange(const UploadExchange&) = delete;
  UploadExchange& operator=(const UploadExchange&) = delete;

  // Builds the body, saves or clears the credentials, starts the POST and
  // returns at once. A request still pending is cancelled first.
  void TransmitHardwareList(const HardwareUpload& upload, const MemberCredentials& credentials);

  [[nodiscard]] bool Pending() const { return transport_.Pending(); }
  // How long a request may take in all before it counts as failed.
  void SetTransferTimeout(std::chrono::milliseconds limit) { time_limit_ = limit; }

 private:
  void TransferFailed() override;
  void ResponseCompleted(int status) override;
  void Finish(bool completed);

  SavedSettings& settings_;
  ServiceAddresses addresses_;
  Transport& transport_;
  Hooks hooks_;
  std::string& install_guid_;
  std::chrono::milliseconds time_limit_{60'000};
};

}  // namespace vantrel
