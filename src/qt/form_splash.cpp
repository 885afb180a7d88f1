#include "qt/form_splash.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "client/run_sequence.h"
#include "qt/twips.h"
#include "qt/widgets.h"

namespace vantrel {
namespace {

constexpr int kWidthTwips = 5985;
constexpr int kHeightTwips = 4110;
constexpr int kRaiseTwips = 500;

}  // namespace

FormSplash::FormSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormSplash"));
  setWindowIcon(QIcon(QStringLiteral(":/artwork/icon.svg")));
  setFixedSize(PixelsFromTwips(kWidthTwips), PixelsFromTwips(kHeightTwips));
  QFont font(QStringLiteral("Verdana"));
  font.setPointSizeF(8.25);
  setFont(font);

  auto* picture = new QLabel(this);  // owned by this window, like every control below
  picture->setObjectName(QStringLiteral("Image1"));
  picture->setGeometry(TwipsRect(0, 0, 6000, 4125));
  picture->setPixmap(Artwork(QStringLiteral("splash"), {400, 275}));
  MakeLabel(QStringLiteral("Vantrel Software"), TwipsRect(3000, 3360, 2655, 255), this, Qt::AlignRight)
      ->setObjectName(QStringLiteral("Label1"));
  MakeLabel(QStringLiteral("All rights reserved."), TwipsRect(3480, 3135, 2175, 240), this, Qt::AlignRight)
      ->setObjectName(QStringLiteral("Label2"));
  status_ = MakeLabel(QStringLiteral("Please Wait..."), TwipsRect(2640, 2895, 3015, 255), this, Qt::AlignRight);
  status_->setObjectName(QStringLiteral("Label3"));
  command_ = new QPushButton(QStringLiteral("Command1"), this);
  command_->setObjectName(QStringLiteral("Command1"));
  command_->setGeometry(TwipsRect(240, 3240, 1575, 255));
  connect(command_, &QPushButton::clicked, this, &QWidget::close);
}

QPoint FormSplash::Placement(QSize screen_twips, QSize window_twips) {
  const int left = (screen_twips.width() - window_twips.width()) / 2;
  const int top = (screen_twips.height() - window_twips.height()) / 2 - kRaiseTwips;
  return {left, top};
}

void FormSplash::showEvent(QShowEvent* event) {
  if (!loaded_) Load();
  QWidget::showEvent(event);
}

void FormSplash::Load() {
  loaded_ = true;
  command_->setVisible(!show_as_splash_);
  status_->setVisible(show_as_splash_);
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QSize screen_twips = screen->size() * kTwipsPerPixel;
  const QSize window_twips = frameGeometry().size() * kTwipsPerPixel;
  const QPoint twips = Placement(screen_twips, window_twips);
  move(screen->geometry().topLeft() + QPoint(twips.x() / kTwipsPerPixel, twips.y() / kTwipsPerPixel));
}

void FormSplash::SetStatus(const QString& text) {
  status_->setText(text);
  status_->repaint();
}

void ShowSplashThenMain(FormSplash& splash, QWidget& main_window, Sleeper& sleeper) {
  // Only paint events are let through: input given to the splash has no effect.
  auto show_now = [] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); };
  splash.SetShowAsSplash(true);
  splash.show();
  splash.repaint();
  show_now();
  for (const char* text : {"Loading Program...", "Gathering Settings...", "Applying Settings...",
                           "API Engine Online...", "Finalizing Program Load..."}) {
    sleeper.Sleep(600);
    splash.SetStatus(QString::fromLatin1(text));
    show_now();
  }
  sleeper.Sleep(1100);
  main_window.show();
  splash.close();
}

}  // namespace vantrel
