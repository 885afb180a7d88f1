#pragma once
// The main window: its layout, the analysis run's view, the member panel and
// the links. The run itself, the upload and the settings live in their own classes.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "services/saved_settings.h"
#include "services/web_launcher.h"
#include "ui/run_sequence.h"
#include "upload/upload_exchange.h"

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
    std::function<QString()> build_hardware_list;
    UrlLauncher launcher;
    Clock& clock;
    Sleeper& sleeper;
    std::function<void(const QString&)> show_failure;  // empty: a message box
  };

  explicit FormMain(Services services);
  ~FormMain() override;

  // Closes every program window whose name differs from `form_to_ignore`.
  static void UnloadAllForms(const QString& form_to_ignore);

  // The analysis run (the click of btnAnalyze).
  void RunAnalysisSequence();

  [[nodiscard]] const QString& InstallGuid() const { return install_guid_; }
  [[nodiscard]] UploadExchange& Upload() { return *upload_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // RunView
  void LoadInstallGuid() override;
  void SetBusyPointer(bool busy) override;
  void SetAnalyzeEnabled(bool enabled) override;
  void SetProgressValue(int value) override;
  void SetProgressCaption(const QString& caption) override;
  void TransmitHardwareList() override;
  void PumpEvents() override;
  [[nodiscard]] bool StopRequested() const override { return stop_requested_; }

  void BuildLayout();
  void BuildMemberPanel();
  void BuildLinks();
  void BuildActionControls();
  void Load();
  void OnOptionNo();
  void OnOptionYes();
  void SetCredentialBoxes(bool enabled);
  void ShowFailure(const QString& message);

  Services services_;
  QString install_guid_;
  bool stop_requested_ = false;
  bool busy_pointer_ = false;
  bool placed_ = false;
  std::unique_ptr<UploadExchange> upload_;
  QPointer<QPushButton> analyze_;
  QPointer<QProgressBar> progress_;
  QPointer<QRadioButton> option_yes_;
  QPointer<QRadioButton> option_no_;
  QPointer<QLineEdit> user_name_;
  QPointer<QLineEdit> password_;
};

}  // namespace vantrel
