#pragma once
// The borderless, topmost splash window with its status text, and the
// program's start: the client's start-up sequence over the splash and the
// main window.

#include <windows.h>

#include <string>

#include "client/startup_sequence.h"
#include "win32/form_main.h"
#include "win32/painter.h"

namespace vantrel::win32 {

class FormSplash final : public StartupView {
 public:
  FormSplash(FormMain& main_window);
  ~FormSplash() override;
  FormSplash(const FormSplash&) = delete;
  FormSplash& operator=(const FormSplash&) = delete;

  // Left and top in twips on a screen of the given size: centred, raised.
  static POINT Placement(SIZE screen_twips, SIZE window_twips);

  void ShowSplash() override;
  void SetSplashStatus(std::string_view text) override;
  void ShowMainWindow() override;
  void UnloadSplash() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Paint();

  FormMain& main_window_;
  Painter painter_;
  HWND window_ = nullptr;
  std::string status_ = "Please Wait...";
};

}  // namespace vantrel::win32
