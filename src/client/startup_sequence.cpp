/*
 * Shows the splash, sets each of its five texts after a 600 ms pause, waits 1100 ms more, then
 * shows the main window before unloading the splash.
 */
#include "client/startup_sequence.h"

namespace vantrel {

void ShowSplashThenMain(StartupView& view, Sleeper& sleeper) {
  view.ShowSplash();
  for (const std::string_view text : {"Loading Program...", "Gathering Settings...", "Applying Settings...",
                                      "API Engine Online...", "Finalizing Program Load..."}) {
    sleeper.Sleep(kSplashStepMs);
    view.SetSplashStatus(text);
  }
  sleeper.Sleep(kSplashFinalMs);
  view.ShowMainWindow();
  view.UnloadSplash();
}

}  // namespace vantrel
