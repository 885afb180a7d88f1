#pragma once
// The program's main window, shown and idle, for the checks that look at it
// under wine; the run is never started.

#include <windows.h>

#include <string>

#include "client/run_sequence.h"
#include "win32/form_main.h"
#include "win32/settings_store.h"

namespace vantrel::win32 {

// Dispatches the thread's messages for `milliseconds`.
inline void Pump(DWORD milliseconds) {
  const DWORD end = GetTickCount() + milliseconds;
  MSG message;
  while (GetTickCount() < end) {
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(10);
  }
}

class ShownMainWindow {
 public:
  ShownMainWindow() {
    form_.Show();
    Pump(500);
  }
  [[nodiscard]] HWND Window() const { return form_.Window(); }

 private:
  SavedSettings settings_ = UserSavedSettings();
  SystemTime time_;
  FormMain form_{{settings_, ServiceAddresses::Resolve({}), {}, [](const std::string&) { return true; }, time_, time_}};
};

}  // namespace vantrel::win32
