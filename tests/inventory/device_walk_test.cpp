/*
 * Tests the depth-first walk of the Enum tree that finds device keys and hands them to the record
 * collector. WalkEnumKey moves one step per call. It keeps the current path, the depth and one
 * enumeration cursor per level in WalkState, and sets Depth to -1 when the walk is done.
 * CollectDevices runs that loop to the end. The step-by-step test drives the loop by hand from a
 * .reg fixture. The fixture tests build keys in a TestRegistry and read back each device's
 * registry path to see which keys were reached, and in what order.
 */
#include "inventory/device_walk.h"

#include <gtest/gtest.h>

#include "sources/reg_file.h"
#include "registry/tree_provider.h"
#include "test_registry.h"

namespace vantrel {
namespace {

using test::TestRegistry;

constexpr std::string_view kEnum = "SYSTEM\\CurrentControlSet\\Enum";
constexpr std::string_view kClassRoot = "SYSTEM\\CurrentControlSet\\Control\\Class";

// With this product name, the walk takes a key's class from its ClassGUID, looked up under
// ClassRoot; the Windows 95 test covers the other branch.
SystemFacts NtFacts() {
  SystemFacts facts;
  facts.OsProductName = "Microsoft Windows XP";
  facts.EnumRoot = std::string(kEnum);
  facts.ClassRoot = std::string(kClassRoot);
  return facts;
}

// One walk state seen just before a call: the depth, the path below EnumRoot, and the cursor at
// that depth.
struct Step {
  std::int32_t depth;
  std::string path;  // relative to EnumRoot
  std::int32_t cursor;
  bool operator==(const Step&) const = default;
};

TEST(DeviceWalk, WorkedExampleStepByStep) {
  const CodePage cp;
  const RegistryTree tree = LoadRegFile(std::string(VANTREL_FIXTURES) + "/walk_example.reg", cp);
  TreeProvider provider(tree, cp);
  const RegistryReader reader(provider, cp);
  const SystemFacts facts = NtFacts();

  DeviceInventory inventory;
  WalkState state;
  state.Path = facts.EnumRoot;
  std::vector<Step> steps;
  while (state.Depth != -1) {
    // Strips the Enum root and its backslash; std::min keeps substr in range at the root itself,
    // whose relative path is then empty.
    const std::string relative = state.Path.substr(std::min(state.Path.size(), kEnum.size() + 1));
    steps.push_back({state.Depth, relative, state.EnumCursors[static_cast<std::size_t>(state.Depth)]});
    WalkEnumKey(reader, facts, "ALL", state, inventory);
  }
  // At PCI\DEV1 the cursor climbs 0, 1, 2 while the depth stays at 2, so its subkeys are stepped
  // past without being entered. ROOT\DEV2's subkey INST3 is entered at depth 3. Each return to a
  // parent shows that parent's cursor one higher.
  const std::vector<Step> expected = {
      {0, "", 0}, {1, "PCI", 0}, {2, "PCI\\DEV1", 0}, {2, "PCI\\DEV1", 1}, {2, "PCI\\DEV1", 2},
      {1, "PCI", 1}, {0, "", 1}, {1, "ROOT", 0}, {2, "ROOT\\DEV2", 0}, {3, "ROOT\\DEV2\\INST3", 0},
      {2, "ROOT\\DEV2", 1}, {1, "ROOT", 1}, {0, "", 2}};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(inventory.LastDevice, 0);
  EXPECT_EQ(inventory.Devices[0][kDeviceClass].Value, "DISPLAY");
  // Every level's cursor is back at 0 once the walk ends.
  for (const auto cursor : state.EnumCursors) EXPECT_EQ(cursor, 0);
  // Every key the walk opened has been closed again.
  EXPECT_EQ(provider.OpenKeyCount(), 0u);
}

struct WalkFixture : testing::Test {
  TestRegistry reg;
  SystemFacts facts = NtFacts();

  WalkFixture() {
    // Class keys that the ClassGUID values point to; their Class value is what a filter is
    // compared with.
    for (const auto& [guid, cls] : {std::pair{"{display}", "Display"}, std::pair{"{net}", "Net"}}) {
      reg.Key(std::string(kClassRoot) + "\\" + guid).SetString("Class", cls);
    }
  }
  RegistryNode& Device(std::string_view path, std::string_view guid, bool driver = true) {
    auto& key = reg.Key(std::string(kEnum) + "\\" + std::string(path));
    if (!guid.empty()) key.SetString("ClassGUID", guid);
    if (driver) key.SetString("Driver", std::string(guid) + "\\0000");
    return key;
  }
  std::vector<std::string> Collected(std::string_view filter) {
    DeviceInventory inventory;
    CollectDevices(reg.Reader(), facts, filter, inventory);
    std::vector<std::string> keys;
    for (const auto& device : inventory.Devices) keys.push_back(device[11].Value.substr(kEnum.size() + 5));
    return keys;
  }
};

// ALL, in any case, takes every classed key. A named filter matches the class ignoring case
// (display against Display). A key with a class is handed on, and the keys below it are never
// visited.
TEST_F(WalkFixture, FilterDecidesWhatIsHandedOnAndEntered) {
  Device("PCI\\A\\1", "{display}");
  Device("PCI\\B\\1", "{net}");
  Device("PCI\\B\\1\\Below", "{display}");  // under a classed key: never visited
  Device("ROOT\\C\\1", "", true);           // no class but a driver
  using V = std::vector<std::string>;
  EXPECT_EQ(Collected("ALL"), (V{"PCI\\A\\1", "PCI\\B\\1"}));
  EXPECT_EQ(Collected("all"), (V{"PCI\\A\\1", "PCI\\B\\1"}));
  EXPECT_EQ(Collected("display"), (V{"PCI\\A\\1"}));
  // The empty filter matches the keys without a class, which are then not entered.
  EXPECT_EQ(Collected(""), V{});
}

// Both with no Enum key and with an empty one, the result is -1, the LastDevice of an empty
// inventory.
TEST_F(WalkFixture, EmptyOrMissingTreeGivesMinusOne) {
  DeviceInventory inventory;
  EXPECT_EQ(CollectDevices(reg.Reader(), facts, "ALL", inventory), -1);
  reg.Key(kEnum);
  EXPECT_EQ(CollectDevices(reg.Reader(), facts, "ALL", inventory), -1);
}

// On 95 the class comes from the key's own Class value and ClassGUID is ignored; on 98 the
// ClassGUID is used, as on NT.
TEST_F(WalkFixture, Windows95ReadsTheKeysOwnClass) {
  facts.OsProductName = "Microsoft Windows 95";
  Device("PCI\\A\\1", "", true).SetString("Class", "Display");
  Device("PCI\\B\\1", "{net}");  // a ClassGUID means nothing on 95
  EXPECT_EQ(Collected("ALL"), (std::vector<std::string>{"PCI\\A\\1"}));
  facts.OsProductName = "Microsoft Windows 98";
  EXPECT_EQ(Collected("ALL"), (std::vector<std::string>{"PCI\\B\\1"}));
}

// Two runs on one registry give equal inventories, so a run leaves behind no state that changes
// the next.
TEST_F(WalkFixture, TwoRunsGiveTheSameInventory) {
  Device("PCI\\A\\1", "{display}");
  Device("USB\\B\\1", "{net}");
  DeviceInventory first;
  DeviceInventory second;
  CollectDevices(reg.Reader(), facts, "ALL", first);
  CollectDevices(reg.Reader(), facts, "ALL", second);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first.LastDevice, 1);
}

// A 255-character subkey name ends the enumeration of PCI. Neither that key nor C after it is
// collected, while the walk goes on with USB.
TEST_F(WalkFixture, LongNameEndsItsParentsEnumeration) {
  Device("PCI\\A\\1", "{display}");
  Device("PCI\\" + std::string(255, 'B') + "\\1", "{display}");
  Device("PCI\\C\\1", "{display}");
  Device("USB\\D\\1", "{display}");
  EXPECT_EQ(Collected("ALL"), (std::vector<std::string>{"PCI\\A\\1", "USB\\D\\1"}));
}

// A name that is empty once cut at its first NUL is stepped past, and the walk goes on to USB
// instead of walking its parent again.
TEST_F(WalkFixture, NameEmptyAfterItsNulIsSkippedNotWalkedAgain) {
  Device("PCI\\A\\1", "{display}");
  reg.Key(std::string(kEnum) + "\\" + std::string("\0IDE", 4) + "\\X");  // a key named NUL, I, D, E
  Device("USB\\B\\1", "{net}");
  EXPECT_EQ(Collected("ALL"), (std::vector<std::string>{"PCI\\A\\1", "USB\\B\\1"}));
}

// The device under L100 is read from depth 100, but L101 below it would need depth 101 and is
// never entered.
TEST_F(WalkFixture, TreeDeeperThanTheCursorTableIsNotEnteredPastTheLastLevel) {
  std::string deep;
  for (int level = 1; level <= 100; ++level) deep += (level > 1 ? "\\L" : "L") + std::to_string(level);
  Device(deep + "\\AtLastLevel", "{display}");           // read from the key at depth 100
  Device(deep + "\\L101\\TooDeep", "{display}");          // would need depth 101
  EXPECT_EQ(Collected("ALL"), (std::vector<std::string>{deep + "\\AtLastLevel"}));
}

}  // namespace
}  // namespace vantrel
