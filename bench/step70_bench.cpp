// The pause at step 70 of a run: the whole inventory, the encoding and the
// start of the upload, as the main window does it, on the live machine and on
// a hive (VANTREL_BENCH_HIVE, e.g. the decompressed SYSTEM hive of tests/data/hives).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>

#include "client/upload_exchange.h"
#include "inventory/checked_inventory.h"
#include "qt/password_protection.h"
#include "qt/qt_transport.h"
#include "qt/settings_store.h"

namespace vantrel {
namespace {

void Step70(benchmark::State& state, const SourceOptions& options) {
  QTemporaryDir dir;
  SavedSettings settings(std::make_unique<QtSettingsStore>(dir.filePath("Vantrel.ini")),
                         std::make_unique<PasswordProtector>(std::make_unique<FileKeyStore>(dir.filePath("key"))));
  std::string install_guid;
  QtTransport transport;
  // Nothing listens on port 9 of 127.0.0.1: the request is started and fails later, off the clock.
  UploadExchange exchange(settings, {"http://127.0.0.1:9", "http://127.0.0.1:9"}, transport, {}, install_guid);
  const CodePage code_page(options.code_page);
  for (auto _ : state) {
    exchange.TransmitHardwareList(BuildCheckedUpload(options, code_page), {});
    state.PauseTiming();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_Step70_LiveMachine(benchmark::State& state) { Step70(state, {}); }
BENCHMARK(BM_Step70_LiveMachine)->Unit(benchmark::kMillisecond);

void BM_Step70_Hive(benchmark::State& state) {
  const char* hive = std::getenv("VANTREL_BENCH_HIVE");
  if (hive == nullptr) {
    state.SkipWithError("set VANTREL_BENCH_HIVE to a SYSTEM hive");
    return;
  }
  SourceOptions options;
  options.system_hive = hive;
  Step70(state, options);
}
BENCHMARK(BM_Step70_Hive)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantrel

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
