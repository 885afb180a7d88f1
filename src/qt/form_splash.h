#pragma once
// The borderless splash window that shows the start-up status texts.

#include <QWidget>

class QLabel;
class QPushButton;

namespace vantrel {

class FormSplash : public QWidget {
  Q_OBJECT

 public:
  explicit FormSplash(QWidget* parent = nullptr);

  // Splash (status text, no button) or plain panel; set before the first show.
  [[nodiscard]] bool ShowAsSplash() const { return show_as_splash_; }
  void SetShowAsSplash(bool value) { show_as_splash_ = value; }

  void SetStatus(const QString& text);
  [[nodiscard]] QLabel* StatusLabel() const { return status_; }

  // Left and top in twips, as the load handler places the window on a screen.
  static QPoint Placement(QSize screen_twips, QSize window_twips);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Load();

  bool show_as_splash_ = false;
  bool loaded_ = false;
  QLabel* status_ = nullptr;      // owned by this window
  QPushButton* command_ = nullptr;
};

// The program's entry: the splash with its five texts, then the main window.
class Clock;
class Sleeper;
void ShowSplashThenMain(FormSplash& splash, QWidget& main_window, Sleeper& sleeper);

}  // namespace vantrel
