// Test entry for tests that need a QApplication: widgets draw on the offscreen
// platform, and settings live in a private folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Tests talk to 127.0.0.1 directly; the proxy tests set these themselves.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY", "all_proxy"}) {
    unsetenv(name);
  }
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vantrel"));
  QApplication::setOrganizationName(QStringLiteral("Vantrel"));
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
