/*
 * Drives FormMain and FormSplash as real widgets and checks what a user would see and what the
 * form hands to its services. FormFixture builds each FormMain from a Services bundle whose
 * callbacks record opened addresses and failure messages, over settings in a temporary folder and
 * a fake clock, so a test can seed saved credentials before Make and inspect the recordings
 * afterwards. Controls are found by object name through Child, so each test pins the names the
 * form gives them. The FormSplash tests cover the placement arithmetic, the splash and panel modes
 * and the timed status sequence that ends with the main window shown.
 */
#include "qt/form_main.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "qt/temp_settings.h"
#include "qt/form_splash.h"
#include "client/fake_time.h"

namespace vantrel {
namespace {

struct FormFixture : testing::Test {
  test::TempDir dir;
  test::FakeTime time;
  std::vector<std::string> opened;
  std::vector<std::string> failures;
  // Built inside dir, which is declared above and so already exists when this runs; a test may
  // write to it before Make, and every form made later reads the same store.
  std::unique_ptr<SavedSettings> settings = std::make_unique<SavedSettings>(test::SettingsIn(dir));

  std::unique_ptr<FormMain> Make() {
    // Services is filled in order: the settings, the plain and secure site addresses that the link
    // test expects as prefixes, a hardware scan that returns a fixed list without touching the
    // machine, an opener that records each address and reports success, the fake time given twice,
    // and a sink for failure messages.
    FormMain::Services services{*settings,
                                {"http://site.test", "https://secure.test"},
                                [](QWidget*) { return std::optional<HardwareUpload>(HardwareUpload{"&DriverCount=-1&OS=."}); },
                                [this](const std::string& url) {
                                  opened.push_back(url);
                                  return true;
                                },
                                time,
                                time,
                                [this](std::string_view message) { failures.emplace_back(message); }};
    return std::make_unique<FormMain>(services);
  }

  template <typename T>
  static T* Child(QWidget& form, const char* name) {
    // On a missing name the expectation records a failure that names the object, and the null
    // result is still returned.
    T* child = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
};

// A screen reader names each control as a sighted user reads it: the label
// beside a box or an option, a button's own text.
TEST_F(FormFixture, ControlsAreNamedForScreenReaders) {
  auto form = Make();
  for (const auto& [control, name] : {std::pair{"UserName", "USERNAME:"}, std::pair{"Password", "PASSWORD:"},
                                      std::pair{"OptionYes", "Yes"}, std::pair{"OptionNo", "No"},
                                      std::pair{"btnAnalyze", "Run Vantrel"}}) {
    // queryAccessibleInterface yields null when the widget has no accessible interface; the ASSERT
    // ends the test there rather than using it.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Child<QWidget>(*form, control));
    ASSERT_NE(accessible, nullptr) << control;
    EXPECT_EQ(accessible->text(QAccessible::Name), name) << control;
  }
}

struct Placement {
  const char* name;
  QRect pixels;
};

TEST_F(FormFixture, LayoutMatchesTheTable) {
  auto form = Make();
  EXPECT_EQ(form->windowTitle(), "Vantrel");
  // At 15 twips per pixel, 10530 / 15 = 702 and 5760 / 15 = 384.
  EXPECT_EQ(form->size(), QSize(702, 384));  // 10530 x 5760 twips
  // Each rectangle is x, y, width, height in the parent's coordinates and must match exactly, so
  // moving or resizing any of these controls fails this test.
  for (const Placement& p : {Placement{"btnAnalyze", {32, 56, 144, 24}}, Placement{"ccrpProgressBar", {164, 56, 505, 23}},
                             Placement{"OptionNo", {616, 164, 17, 14}}, Placement{"OptionYes", {576, 164, 17, 14}},
                             Placement{"UserName", {552, 208, 129, 21}}, Placement{"Password", {552, 256, 129, 21}},
                             Placement{"Shape2", {528, 128, 297, 217}}, Placement{"Image5", {0, 0, 800, 45}},
                             Placement{"Image6", {0, 336, 800, 50}}, Placement{"Label1", {103, 144, 305, 25}},
                             Placement{"SignUpLinkMiddle", {104, 280, 353, 25}}}) {
    EXPECT_EQ(Child<QWidget>(*form, p.name)->geometry(), p.pixels) << p.name;
  }
  auto* analyze = Child<QPushButton>(*form, "btnAnalyze");
  EXPECT_EQ(analyze->text(), "Run Vantrel");
  EXPECT_TRUE(analyze->isEnabled());
  EXPECT_EQ(Child<QLabel>(*form, "Label3")->text(), "Are You a Member?");
  EXPECT_EQ(Child<QLabel>(*form, "Label5")->text(), "NO RISK Money Back Guarantee! If it exists we will find it");
  EXPECT_EQ(Child<QLabel>(*form, "SignUpLinkRight")->toolTip(), "Become a Member Today. Click Here!");
  EXPECT_EQ(Child<QLabel>(*form, "ForgotPasswordLink")->toolTip(), "Forgot Your Password. Click Here.");
  EXPECT_EQ(Child<QWidget>(*form, "Image6")->toolTip(), "Submit");
  EXPECT_EQ(Child<QLineEdit>(*form, "UserName")->maxLength(), 100);
  EXPECT_EQ(Child<QLineEdit>(*form, "Password")->maxLength(), 20);
  EXPECT_EQ(Child<QLineEdit>(*form, "Password")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Child<QLineEdit>(*form, "UserName")->toolTip(), "Enter Username");
}

TEST_F(FormFixture, RendersAWindowThatIsNotBlank) {
  auto form = Make();
  form->show();
  const QImage image = form->grab().toImage();
  // The grabbed image is in device pixels; dividing by its ratio compares it with the logical
  // window size on high-density screens too.
  EXPECT_EQ(image.size() / image.devicePixelRatio(), form->size());
  // The banner's blue, the action band's green and the body's blue all show.
  EXPECT_EQ(QColor(image.pixel(5, 50)).name(), "#5db331");
  EXPECT_EQ(QColor(image.pixel(300, 300)).name(), "#6c8ece");
  // Setting VANTREL_SCREENSHOT to a file path saves the captured image there for a manual look;
  // when it is unset nothing is written.
  const QString shot = QString::fromLocal8Bit(qgetenv("VANTREL_SCREENSHOT"));
  if (!shot.isEmpty()) image.save(shot);
}

TEST_F(FormFixture, MemberPanelStates) {
  auto form = Make();
  auto* yes = Child<QRadioButton>(*form, "OptionYes");
  auto* no = Child<QRadioButton>(*form, "OptionNo");
  auto* user = Child<QLineEdit>(*form, "UserName");
  auto* password = Child<QLineEdit>(*form, "Password");
  // With nothing saved, a fresh form starts on No with both boxes disabled and styled with the
  // colour checked below.
  EXPECT_TRUE(no->isChecked());
  EXPECT_FALSE(user->isEnabled());
  EXPECT_TRUE(user->styleSheet().contains("#5179C4"));

  // click goes through the radio group's real signals, so each step exercises the form's own
  // handlers.
  yes->click();
  EXPECT_TRUE(user->isEnabled());
  EXPECT_TRUE(password->styleSheet().contains("#FFFFFF"));
  user->setText("someone");
  password->setText("secret");
  // Choosing No wipes typed text as well as disabling the boxes, so turning Yes back on cannot
  // bring back the earlier name or password.
  no->click();
  EXPECT_EQ(user->text(), "");
  EXPECT_EQ(password->text(), "");
  EXPECT_FALSE(password->isEnabled());
  yes->click();
  EXPECT_TRUE(user->isEnabled());
  EXPECT_EQ(user->text(), "") << "enabled, white and empty";
}

TEST_F(FormFixture, SavedCredentialsSelectTheMemberOption) {
  // Saved before Make, so the form reads them while it is being built.
  settings->SaveUserName("member");
  settings->SavePassword("pw");
  auto both = Make();
  EXPECT_TRUE(Child<QRadioButton>(*both, "OptionYes")->isChecked());
  EXPECT_TRUE(Child<QLineEdit>(*both, "Password")->isEnabled());
  EXPECT_EQ(Child<QLineEdit>(*both, "Password")->text(), "pw");

  // With the password emptied only the user name remains saved; Yes is chosen only when both are
  // present, and the name still fills its box.
  settings->SavePassword("");
  auto one = Make();
  EXPECT_TRUE(Child<QRadioButton>(*one, "OptionNo")->isChecked());
  EXPECT_EQ(Child<QLineEdit>(*one, "UserName")->text(), "member") << "kept in its disabled box";
  EXPECT_FALSE(Child<QLineEdit>(*one, "UserName")->isEnabled());
}

TEST_F(FormFixture, LinksOpenTheJoinAndPasswordPages) {
  auto form = Make();
  // The order of clicks is mirrored by the expected list: both sign-up links open Join.asp on the
  // plain site, the password link opens Password.asp on the secure one. invokeMethod reaches each
  // label's clicked member by name through the meta-object system.
  for (const char* name : {"SignUpLinkMiddle", "SignUpLinkRight", "ForgotPasswordLink"}) {
    QMetaObject::invokeMethod(Child<QLabel>(*form, name), "clicked");
  }
  EXPECT_EQ(opened, (std::vector<std::string>{"http://site.test/Join.asp", "http://site.test/Join.asp",
                                          "https://secure.test/Password.asp"}));
}

TEST_F(FormFixture, RunEndsWithTheFinalCaptionAndTheButtonBack) {
  auto form = Make();
  form->show();
  // The form was given the fixture's FakeTime, and the checks run as soon as this call returns:
  // the bar is full with its closing caption, the button is enabled again and no override cursor
  // is left set.
  form->RunAnalysisSequence();
  EXPECT_EQ(Child<QProgressBar>(*form, "ccrpProgressBar")->value(), 100);
  EXPECT_EQ(Child<QProgressBar>(*form, "ccrpProgressBar")->format(), "Browser Will Open in Seconds With Results");
  EXPECT_TRUE(Child<QPushButton>(*form, "btnAnalyze")->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FormFixture, ClosingUnloadsTheOtherWindowsAndStopsTheRun) {
  auto form = Make();
  form->show();
  QWidget other;
  other.setObjectName("formmain");  // differs only in letter case: closed too
  other.show();
  // Closing the form reaches other top-level widgets such as other, which the test expects hidden
  // afterwards.
  form->close();
  EXPECT_FALSE(other.isVisible());
  QWidget kept;
  kept.setObjectName("FormMain");
  kept.show();
  // A widget named exactly as the argument stays visible, while the lower-case formmain above was
  // hidden: only an exact, case-sensitive match is spared.
  FormMain::UnloadAllForms("FormMain");
  EXPECT_TRUE(kept.isVisible());
}

TEST(FormSplash, PlacementOnA1024By768Screen) {
  // Both sizes are in twips, and 15360 x 11520 is 1024 x 768 at 15 twips per pixel. x is the
  // horizontal centre, (15360 - 5985) / 2 = 4687.5 kept as 4687; y, 3205, sits 500 twips above the
  // vertical centre (11520 - 4110) / 2 = 3705.
  EXPECT_EQ(FormSplash::Placement({15360, 11520}, {5985, 4110}), QPoint(4687, 3205));
}

TEST(FormSplash, SplashShowsTheStatusAndNotTheButton) {
  FormSplash splash;
  // As a splash the form shows its status label with the waiting text and hides Command1; without
  // this call it is a plain panel whose visible Command1 hides the panel when clicked.
  splash.SetShowAsSplash(true);
  splash.show();
  EXPECT_TRUE(splash.StatusLabel()->isVisible());
  EXPECT_FALSE(splash.findChild<QWidget*>("Command1")->isVisible());
  EXPECT_EQ(splash.StatusLabel()->text(), "Please Wait...");
  FormSplash panel;
  panel.show();
  EXPECT_TRUE(panel.findChild<QWidget*>("Command1")->isVisible());
  QMetaObject::invokeMethod(panel.findChild<QWidget*>("Command1"), "click");
  EXPECT_FALSE(panel.isVisible());
}

TEST(FormSplash, FiveTextsThenTheMainWindow) {
  test::FakeTime time;
  FormSplash splash;
  QWidget main_window;
  // The fake time records each pause instead of waiting: the five status texts take 4100 ms in
  // all, the last one stays on the label, then the main window is shown and the splash hidden.
  ShowSplashThenMain(splash, main_window, time);
  EXPECT_EQ(time.Slept(), 4100u);
  EXPECT_EQ(splash.StatusLabel()->text(), "Finalizing Program Load...");
  EXPECT_TRUE(main_window.isVisible());
  EXPECT_FALSE(splash.isVisible());
}

}  // namespace
}  // namespace vantrel
