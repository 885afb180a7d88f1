/*
 * Exercises SavedSettings end to end against a real INI file and key file in a temporary folder.
 * The fixture makes SavedSettings through the shared SettingsIn helper and reads stored values
 * straight from the INI's Startup group, so a test can compare what the class returns with what it
 * actually wrote. The cases cover the empty first run, password sealing with a private key file,
 * clearing, plain and foreign-sealed values, tightening of file and folder permissions, exact GUID
 * round trips and the reporting of write failures on standard error.
 */
#include "client/saved_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <filesystem>
#include <QSettings>

#include "qt/temp_settings.h"

namespace vantrel {
namespace {

// A settings file and key file in a temporary folder: the user's own are never touched.
struct SettingsFixture : testing::Test {
  test::TempDir dir;
  QString ini = test::PathIn(dir, "Vantrel.ini");
  QString key = test::PathIn(dir, "password.key");

  // Each call builds a fresh SavedSettings over the same files, standing in for a later run;
  // key_file lets a test seal under a second key.
  SavedSettings Make(const char* key_file = "password.key") { return test::SettingsIn(dir, key_file); }
  // Reads the value as stored, bypassing SavedSettings and its password handling.
  QString Raw(const char* name) { return QSettings(ini, QSettings::IniFormat).value(QString("Startup/") + name).toString(); }
};

TEST_F(SettingsFixture, EverythingEmptyBeforeTheFirstRun) {
  auto settings = Make();
  EXPECT_EQ(settings.LoadInstallGuid(), "");
  EXPECT_EQ(settings.LoadSavedUserName(), "");
  EXPECT_EQ(settings.LoadSavedPassword(), "");
}

TEST_F(SettingsFixture, PasswordIsStoredProtectedAndComesBackUnchanged) {
  auto settings = Make();
  settings.SaveUserName("member one");
  settings.SavePassword(" pass word & = + ");
  EXPECT_EQ(settings.LoadSavedPassword(), " pass word & = + ");
  EXPECT_EQ(Make().LoadSavedPassword(), " pass word & = + ") << "a later run reads it too";
  const QString stored = Raw("PWD");
  // A sealed value begins with PasswordProtector::kPrefix and must not contain any of the password
  // text.
  EXPECT_TRUE(stored.startsWith(QString::fromLatin1(PasswordProtector::kPrefix.data(), PasswordProtector::kPrefix.size()))) << stored.toStdString();
  EXPECT_FALSE(stored.contains("pass")) << "never in the clear";
  struct stat info {};
  ASSERT_EQ(stat(key.toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the key file is the user's alone";
}

TEST_F(SettingsFixture, ClearingWritesEmptyValues) {
  auto settings = Make();
  settings.SaveUserName("u");
  settings.SavePassword("p");
  settings.ClearSavedCredentials();
  EXPECT_EQ(settings.LoadSavedUserName(), "");
  EXPECT_EQ(settings.LoadSavedPassword(), "");
  QSettings raw(ini, QSettings::IniFormat);
  // Clearing writes empty values instead of removing the keys, so both keys are still in the file.
  EXPECT_TRUE(raw.contains("Startup/UN"));
  EXPECT_TRUE(raw.contains("Startup/PWD"));
  EXPECT_EQ(Raw("PWD"), "");
}

TEST_F(SettingsFixture, PlainValueReadsAsItIs) {
  QSettings(ini, QSettings::IniFormat).setValue("Startup/PWD", "plain secret");
  EXPECT_EQ(Make().LoadSavedPassword(), "plain secret");
}

TEST_F(SettingsFixture, ValueSealedUnderAnotherKeyOrDamagedReadsEmpty) {
  Make().SavePassword("secret");
  // This SavedSettings uses other.key, so PWD now holds a value sealed under a key that the
  // default SavedSettings does not have.
  Make("other.key").SavePassword("another");  // creates a second key
  QSettings raw(ini, QSettings::IniFormat);
  raw.setValue("Startup/PWD", Raw("PWD"));
  raw.sync();
  EXPECT_EQ(Make().LoadSavedPassword(), "") << "sealed under the other key";
  // An empty sealed body, text that is not base64 and a short base64 body each read back as empty
  // rather than failing.
  for (const char* damaged : {"vantrel-secretbox:", "vantrel-secretbox:!!!not base64", "vantrel-secretbox:AAAA"}) {
    QSettings(ini, QSettings::IniFormat).setValue("Startup/PWD", damaged);
    EXPECT_EQ(Make().LoadSavedPassword(), "") << damaged;
  }
}

TEST_F(SettingsFixture, TheSettingsFileAndItsFolderAreTheUsersAlone) {
  const auto folder = dir.Path() / "config";
  std::filesystem::create_directories(folder);
  // perms::all is 0777; after saving, the file must be 0600 and the folder 0700, so SavedSettings
  // narrows an existing folder as well as the file it writes.
  std::filesystem::permissions(folder, std::filesystem::perms::all);  // as open as it gets
  const QString file = QString::fromStdString((folder / "Vantrel.ini").string());
  // Built by hand rather than through SettingsIn so that the INI lives in the config subfolder.
  SavedSettings settings(std::make_unique<QtSettingsStore>(file),
                         std::make_unique<PasswordProtector>(std::make_unique<FileKeyStore>(key)));
  settings.SaveInstallGuid("{ABCD}");
  settings.SaveUserName("member");
  struct stat info {};
  ASSERT_EQ(stat(file.toLocal8Bit().constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(settings.LoadInstallGuid(), "{ABCD}");
}

TEST_F(SettingsFixture, GuidIsKeptExactly) {
  auto settings = Make();
  // The trailing CR LF survives the round trip, and a later empty GUID reads back as empty, not as
  // the earlier value.
  settings.SaveInstallGuid("{GUID}\r\n");
  EXPECT_EQ(settings.LoadInstallGuid(), "{GUID}\r\n");
  settings.SaveInstallGuid("");
  EXPECT_EQ(settings.LoadInstallGuid(), "");
}

TEST_F(SettingsFixture, UnwritableStoreSaysWhatFailedAndDoesNotCrash) {
  // The store's folder is a plain file, so nothing can be written there, whoever runs the test.
  QFile blocker(QString::fromStdString((dir.Path() / "blocker").string()));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // Vantrel.ini sits under the blocker file, so the store can never create its folder.
  SavedSettings settings(std::make_unique<QtSettingsStore>(blocker.fileName() + "/Vantrel.ini"),
                         std::make_unique<PasswordProtector>(std::make_unique<FileKeyStore>(key)));
  // Each save must name its failing key on standard error and return normally; CaptureStderr
  // collects that text for the checks.
  testing::internal::CaptureStderr();
  settings.SaveInstallGuid("guid");
  settings.SaveUserName("new");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("cannot save the setting GUID"), std::string::npos) << err;
  EXPECT_NE(err.find("cannot save the setting UN"), std::string::npos) << err;
}

}  // namespace
}  // namespace vantrel
