#pragma once
// The main window on plain Win32: the layout table's controls, the analysis
// run's view, the member panel and the links. The run, the upload, the
// settings and the launcher rule are the client's, shared with every front end.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/run_sequence.h"
#include "client/saved_settings.h"
#include "client/upload_exchange.h"
#include "win32/painter.h"
#include "win32/wininet_transport.h"

namespace vantrel::win32 {

class FormMain final : private RunView {
 public:
  struct Services {
    SavedSettings& settings;
    ServiceAddresses addresses;
    // The hardware list, or nullopt after the failure has been shown.
    std::function<std::optional<HardwareUpload>(HWND owner)> build_hardware_list;
    UrlLauncher launcher;
    Clock& clock;
    Sleeper& sleeper;
  };

  explicit FormMain(Services services);
  ~FormMain() override;
  FormMain(const FormMain&) = delete;
  FormMain& operator=(const FormMain&) = delete;

  [[nodiscard]] HWND Window() const { return window_; }
  void Show();
  // Closes every top-level window of the program but the main window.
  void UnloadAllForms();
  void RunAnalysisSequence();
  // Tab, Shift+Tab, the arrows within the options, Space and Enter, as in a
  // dialog; true when `message` was such a key and is handled. Every message
  // loop of the program's thread calls it first.
  bool TranslateDialogKey(MSG& message);

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Handle(UINT message, WPARAM wparam, LPARAM lparam);
  void CreateControls();
  struct Child;
  // Creates `child` as a control of `window_class`, in its place with its font.
  void CreateChild(const Child& child, const wchar_t* window_class, DWORD style);
  [[nodiscard]] RECT BoxOf(const Child& child) const;
  HFONT FontOf(const Child& child);
  // Moves to `dpi`: fonts, controls and artwork scaled, the window at `suggested`.
  void OnDpiChanged(int dpi, const RECT& suggested);
  // The layout's pictures (shapes, artwork, labels, links, the progress bar) in window coordinates.
  void PaintLayout(HDC dc);
  // The same on a child's `dc`, the child lying at `box` in the window.
  void PaintChild(HDC dc, const RECT& box);
  void DrawLink(const DRAWITEMSTRUCT& item);
  void OpenLink(const layout::Control& link);
  [[nodiscard]] const Child* ChildOf(HWND window) const;
  // The link control `window` is, or null.
  [[nodiscard]] const layout::Control* LinkOf(HWND window) const;
  [[nodiscard]] bool IsLabel(HWND window) const;
  static LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                       DWORD_PTR form);
  void Load();
  void SetCredentialBoxes(bool enabled);
  void OnOption(bool member);
  void ShowFailure(std::string_view message);
  [[nodiscard]] std::string TextOf(HWND control) const;

  // RunView
  void LoadInstallGuid() override;
  void SetBusyPointer(bool busy) override;
  void SetAnalyzeEnabled(bool enabled) override;
  void SetProgressValue(int value) override;
  void SetProgressCaption(std::string_view caption) override;
  void TransmitHardwareList() override;
  void PumpEvents() override;
  [[nodiscard]] bool StopRequested() const override { return stop_requested_; }

  Services services_;
  Painter painter_;
  HWND window_ = nullptr;
  // The controls the window works with, by the layout table's names.
  struct Controls {
    HWND analyze = nullptr, option_yes = nullptr, option_no = nullptr, user_name = nullptr, password = nullptr;
    HWND progress = nullptr;
    void Keep(std::string_view name, HWND control) {
      if (name == "ccrpProgressBar") progress = control;
      if (name == "btnAnalyze") analyze = control;
      if (name == "OptionYes") option_yes = control;
      if (name == "OptionNo") option_no = control;
      if (name == "UserName") user_name = control;
      if (name == "Password") password = control;
    }
  } controls_;
  // A child control and the layout entry it shows, to place and size it
  // again at another DPI. An option takes in its label, which it shows as its
  // own text: clicking the label picks it, and it is the option's name.
  struct Child {
    const layout::Control* control = nullptr;
    const layout::Control* own_label = nullptr;
    HWND window = nullptr;
    // The entry whose text and font it shows.
    [[nodiscard]] const layout::Control& Shown() const { return own_label != nullptr ? *own_label : *control; }
  };
  std::vector<Child> children_;
  GdiObject<HBRUSH> member_brush_;
  GdiObject<HBRUSH> non_member_brush_;
  GdiObject<HBRUSH> panel_brush_;  // the member panel's fill, behind its options and labels
  bool credentials_enabled_ = false;
  int progress_value_ = 1;
  std::wstring progress_caption_;
  bool busy_ = false;
  bool stop_requested_ = false;
  std::string install_guid_;
  WinInetTransport transport_;  // outlives the exchange that uses it
  std::unique_ptr<UploadExchange> upload_;
};

}  // namespace vantrel::win32
