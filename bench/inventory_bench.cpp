// Walk + records + encoding over a synthetic memory registry.

#include <benchmark/benchmark.h>

#include "registry/tree_provider.h"
#include "synthetic_registry.h"
#include "inventory/hardware_list.h"

namespace vantrel {
namespace {

// A synthetic machine of `devices` devices served from memory.
struct SyntheticMachine {
  explicit SyntheticMachine(int devices) : tree(bench::SyntheticRegistry(devices)) {}
  [[nodiscard]] InventorySource Source() { return {provider, name, code_page}; }

  // code_page and tree are declared before provider and name, which take them at construction, so
  // this order must be kept.
  const CodePage code_page;
  const RegistryTree tree;
  TreeProvider provider{tree, code_page};
  FixedComputerName name{"BENCH", code_page};
};

void BM_BuildHardwareList(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  SyntheticMachine machine(devices);
  std::size_t length = 0;
  for (auto _ : state) {
    const std::string list = BuildHardwareList(machine.Source());
    length = list.size();
    // DoNotOptimize on the data keeps the list from being optimized away.
    benchmark::DoNotOptimize(list.data());
  }
  // The count is devices times iterations; kIsRate divides it by the measured time, and kInvert
  // turns that into time per device.
  state.counters["per_device_us"] = benchmark::Counter(
      static_cast<double>(devices) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  state.counters["list_bytes"] = static_cast<double>(length);
  // With Complexity() on the registration, the library fits the time against the device count
  // across the two sizes.
  state.SetComplexityN(devices);
}

BENCHMARK(BM_BuildHardwareList)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Complexity();

// Memory held by one run's inventory, per device.
void BM_InventoryMemory(benchmark::State& state) {
  const int devices = static_cast<int>(state.range(0));
  SyntheticMachine machine(devices);
  double bytes = 0;
  for (auto _ : state) {
    const InventorySnapshot run = TakeInventory(machine.Source());
    std::size_t total = 0;
    for (const auto* lists : {&run.Inventory.Devices, &run.Inventory.DriverInfo, &run.Inventory.ExtraInfo}) {
      for (const auto& list : *lists) {
        // Each list counts its vector object plus its allocated PropertyEntry slots.
        total += sizeof(list) + list.capacity() * sizeof(PropertyEntry);
        // Values of capacity 15 or less are taken as held inside the string itself, while larger
        // ones add their capacity plus a terminator.
        for (const auto& entry : list) total += entry.Value.capacity() > 15 ? entry.Value.capacity() + 1 : 0;
      }
    }
    bytes = static_cast<double>(total) / devices;
  }
  state.counters["bytes_per_device"] = bytes;
}

// A single iteration is enough, since the figure is a size, not a time.
BENCHMARK(BM_InventoryMemory)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
