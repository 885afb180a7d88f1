// The desktop client given a source it cannot read: the window names the file
// and the reason in a message box, and nothing reaches the service. Runs on a
// real X display (Xvfb).

#include <gtest/gtest.h>
#include <httplib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <thread>

#include "client/fake_time.h"
#include "loopback_servers.h"
#include "qt/checked_hardware_list.h"
#include "qt/form_main.h"
#include "qt/temp_settings.h"

namespace vantrel {
namespace {

// Presses OK on each message box as it opens and keeps its text.
class MessageBoxWatcher {
 public:
  MessageBoxWatcher() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        texts.push_back(box->text().toStdString());
        titles.push_back(box->windowTitle().toStdString());
        box->button(QMessageBox::Ok)->click();
      }
    });
    timer_.start(50);
  }
  std::vector<std::string> texts;
  std::vector<std::string> titles;

 private:
  QTimer timer_;
};

struct SourceCase {
  const char* label;
  std::function<std::string(const test::TempDir&)> make_hive;  // the file given as --system-hive
  const char* reason;  // how the message goes on after the file's name
};

void PrintTo(const SourceCase& source, std::ostream* out) { *out << source.label; }

class DamagedSource : public testing::TestWithParam<SourceCase> {};

TEST_P(DamagedSource, NamesTheFileAndSendsNothing) {
  test::TempDir dir;
  const std::string hive = GetParam().make_hive(dir);
  std::atomic<int> uploads = 0;  // none should reach the service
  test::TestServer service([&uploads](const httplib::Request&, httplib::Response& response) {
    ++uploads;
    response.set_content("{00000000-0000-0000-0000-000000000000}", "text/plain");
  });
  SavedSettings settings = test::SettingsIn(dir);
  test::FakeTime time;
  std::vector<std::string> transfer_failures;
  SourceOptions options;
  options.system_hive = hive;
  FormMain form({settings, {service.Site(), service.Site()},
                 CheckedHardwareList(options, std::make_shared<const CodePage>()),
                 [](const std::string&) { return true; }, time, time,
                 [&transfer_failures](std::string_view message) { transfer_failures.emplace_back(message); }});
  form.show();
  MessageBoxWatcher watcher;

  form.RunAnalysisSequence();
  QApplication::processEvents();

  ASSERT_EQ(watcher.texts.size(), 1u);
  EXPECT_TRUE(watcher.texts[0].starts_with(hive + ": " + GetParam().reason)) << watcher.texts[0];
  EXPECT_EQ(watcher.titles[0], "Vantrel");
  EXPECT_TRUE(transfer_failures.empty()) << "not a transfer failure: nothing was sent";
  EXPECT_FALSE(form.Upload().Pending());
  EXPECT_EQ(uploads, 0);
}

std::string Decompressed(const test::TempDir& dir, const char* name, std::size_t keep) {
  const auto bytes = test::DecompressXz(std::filesystem::path(VANTREL_TEST_DATA) / "hives" / (std::string(name) + ".xz"));
  const auto file = dir.Path() / name;
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(std::min(keep, bytes.size())));
  return file.string();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedSource,
    testing::Values(
        SourceCase{"damaged", [](const test::TempDir& dir) { return Decompressed(dir, "corrupted_system_hive", SIZE_MAX); },
                   "not a registry hive"},
        SourceCase{"truncated", [](const test::TempDir& dir) { return Decompressed(dir, "SYSTEM", 3'000'000); },
                   "not a registry hive"},
        // Cut at a bin boundary: it opens, and the walk meets cells past its end.
        SourceCase{"truncated_at_a_bin", [](const test::TempDir& dir) { return Decompressed(dir, "SYSTEM", 4u << 20); },
                   "damaged registry hive"},
        SourceCase{"missing", [](const test::TempDir& dir) { return (dir.Path() / "no-such-hive").string(); },
                   "No such file or directory"}),
    [](const auto& param_info) { return std::string(param_info.param.label); });

}  // namespace
}  // namespace vantrel
