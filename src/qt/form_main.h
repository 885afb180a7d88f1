#pragma once
// The main window: its layout, the analysis run's view, the member panel and
// the links. The run itself, the upload and the settings live in their own classes.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/run_sequence.h"
#include "client/saved_settings.h"
#include "client/upload_exchange.h"
#include "client/web_launcher.h"
#include "client/window_layout.h"
#include "qt/checked_hardware_list.h"
#include "qt/qt_transport.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace vantrel {

class FormMain : public QWidget, private RunView {
  Q_OBJECT

 public:
  struct Services {
    SavedSettings& settings;
    ServiceAddresses addresses;
    // The hardware list, or nullopt after the failure has been shown: a source
    // that cannot be read sends nothing.
    HardwareListBuilder build_hardware_list;
    UrlLauncher launcher;
    Clock& clock;
    Sleeper& sleeper;
    std::function<void(std::string_view)> show_failure;  // empty: a message box
  };

  explicit FormMain(Services services);
  ~FormMain() override;

  // Closes every program window whose name differs from `form_to_ignore`.
  static void UnloadAllForms(const QString& form_to_ignore);

  // The analysis run (the click of btnAnalyze).
  void RunAnalysisSequence();

  [[nodiscard]] const std::string& InstallGuid() const { return install_guid_; }
  [[nodiscard]] UploadExchange& Upload() { return *upload_; }

 signals:
  // After the service's answer has been handled (true) or a failure shown (false).
  void exchangeFinished(bool completed);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // RunView
  void LoadInstallGuid() override;
  void SetBusyPointer(bool busy) override;
  void SetAnalyzeEnabled(bool enabled) override;
  void SetProgressValue(int value) override;
  void SetProgressCaption(std::string_view caption) override;
  void TransmitHardwareList() override;
  void PumpEvents() override;
  [[nodiscard]] bool StopRequested() const override { return stop_requested_; }

  void BuildLayout();
  QWidget* MakeControl(const layout::Control& control);
  QWidget* MakeLink(const layout::Control& control);
  void Load();
  void OnOptionNo();
  void OnOptionYes();
  void SetCredentialBoxes(bool enabled);
  void ShowFailure(std::string_view message);

  Services services_;
  std::string install_guid_;
  bool stop_requested_ = false;
  bool busy_pointer_ = false;
  bool placed_ = false;
  QtTransport transport_;  // outlives the exchange that uses it
  std::unique_ptr<UploadExchange> upload_;
  QPointer<QPushButton> analyze_;
  QPointer<QProgressBar> progress_;
  QPointer<QRadioButton> option_yes_;
  QPointer<QRadioButton> option_no_;
  QPointer<QLineEdit> user_name_;
  QPointer<QLineEdit> password_;
};

}  // namespace vantrel
