/*
 * Builds the splash window from its layout table and adapts it, with the main window, to the
 * StartupView interface that the start-up sequence drives. The first show runs Load. Load shows
 * either the status label or the button, according to show_as_splash_, and places the window by
 * working out its position in twips. ShowSplashThenMain wraps both windows in a QtStartupView and
 * hands it to the shared sequence.
 */
#include "qt/form_splash.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "client/startup_sequence.h"
#include "client/window_layout.h"
#include "qt/twips.h"
#include "qt/widgets.h"

namespace vantrel {
namespace {

// The splash and the main window, as the start-up sequence drives them.
class QtStartupView final : public StartupView {
 public:
  QtStartupView(FormSplash& splash, QWidget& main_window) : splash_(splash), main_window_(main_window) {}
  void ShowSplash() override {
    // The mode must be set before show, because the first show runs Load, which reads it.
    splash_.SetShowAsSplash(true);
    splash_.show();
    // repaint paints at once, without waiting for the event pump that follows.
    splash_.repaint();
    ShowNow();
  }
  void SetSplashStatus(std::string_view text) override {
    splash_.SetStatus(Text(text));
    ShowNow();
  }
  void ShowMainWindow() override { main_window_.show(); }
  void UnloadSplash() override { splash_.close(); }

 private:
  // Only paint events are let through: input given to the splash has no effect.
  static void ShowNow() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

  FormSplash& splash_;
  QWidget& main_window_;
};

}  // namespace

FormSplash::FormSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormSplash"));
  setWindowIcon(QIcon(QStringLiteral(":/artwork/icon.svg")));
  setFixedSize(PixelsFromTwips(layout::kSplashClient.width), PixelsFromTwips(layout::kSplashClient.height));
  QFont font(QStringLiteral("Verdana"));
  font.setPointSizeF(8.25);
  setFont(font);
  for (const layout::Control& control : layout::SplashWindow()) {
    const QRect geometry = TwipsRect(control.rect.left, control.rect.top, control.rect.width, control.rect.height);
    QWidget* widget = nullptr;  // owned by this window
    // Pictures and buttons are handled apart; every other kind becomes a label, and the one named
    // Label3 becomes the status text.
    if (control.kind == layout::Kind::kPicture) {
      auto* picture = new QLabel(this);
      picture->setPixmap(Artwork(Text(control.text), geometry.size()));
      widget = picture;
    } else if (control.kind == layout::Kind::kButton) {
      command_ = new QPushButton(Text(control.text), this);
      // Clicking the button closes the window.
      connect(command_, &QPushButton::clicked, this, &QWidget::close);
      widget = command_;
    } else {
      QLabel* label = MakeLabel(Text(control.text), geometry, this,
                                control.align == layout::Align::kRight ? Qt::AlignRight : Qt::AlignLeft);
      // Load and SetStatus need the table to hold a Label3 and a button.
      if (control.name == "Label3") status_ = label;
      widget = label;
    }
    widget->setObjectName(Text(control.name));
    widget->setGeometry(geometry);
  }
}

// Centres the window and raises it by kSplashRaise twips. For example, a 28800-twip-wide screen
// and a 7200-twip window give left = (28800 - 7200) / 2 = 10800.
QPoint FormSplash::Placement(QSize screen_twips, QSize window_twips) {
  const int left = (screen_twips.width() - window_twips.width()) / 2;
  const int top = (screen_twips.height() - window_twips.height()) / 2 - layout::kSplashRaise;
  return {left, top};
}

void FormSplash::showEvent(QShowEvent* event) {
  // Only the first show runs Load; later shows keep the mode and the position.
  if (!loaded_) Load();
  QWidget::showEvent(event);
}

void FormSplash::Load() {
  loaded_ = true;
  command_->setVisible(!show_as_splash_);
  status_->setVisible(show_as_splash_);
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  // Sizes are converted to twips for Placement. The result is converted back to pixels and offset
  // by the screen's own origin.
  const QSize screen_twips = screen->size() * kTwipsPerPixel;
  const QSize window_twips = frameGeometry().size() * kTwipsPerPixel;
  const QPoint twips = Placement(screen_twips, window_twips);
  // Integer division drops any part of a pixel.
  move(screen->geometry().topLeft() + QPoint(twips.x() / kTwipsPerPixel, twips.y() / kTwipsPerPixel));
}

void FormSplash::SetStatus(const QString& text) {
  status_->setText(text);
  // repaint shows the new text at once, even while start-up keeps the event loop busy.
  status_->repaint();
}

void ShowSplashThenMain(FormSplash& splash, QWidget& main_window, Sleeper& sleeper) {
  QtStartupView view(splash, main_window);
  ShowSplashThenMain(view, sleeper);
}

}  // namespace vantrel
