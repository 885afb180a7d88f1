#include "inventory/class_table.h"

#include <gtest/gtest.h>

#include "test_registry.h"

namespace vantrel {
namespace {

using test::TestRegistry;

constexpr std::string_view kClassRoot = "SYSTEM\\CurrentControlSet\\Control\\Class";

SystemFacts Facts(std::string product = "Microsoft Windows XP") {
  SystemFacts facts;
  facts.OsProductName = std::move(product);
  facts.ClassRoot = std::string(kClassRoot);
  return facts;
}

RegistryNode& ClassKey(TestRegistry& reg, std::string_view name) {
  return reg.Key(std::string(kClassRoot) + "\\" + std::string(name));
}

TEST(DeviceClassTable, RowsFromClassKeys) {
  TestRegistry reg;
  auto& display = ClassKey(reg, "{4d36e968-e325-11ce-bfc1-08002be10318}");
  display.SetString("Class", "Display");
  display.SetString("", "Display adapters");
  auto& nodesc = ClassKey(reg, "{11111111-0000-0000-0000-000000000000}");
  nodesc.SetString("Class", "NoDescription");
  auto& noclass = ClassKey(reg, "{22222222-0000-0000-0000-000000000000}");
  noclass.SetString("", "Named by its key");
  auto& duplicate = ClassKey(reg, "{5d36e968-0000-0000-0000-000000000000}");
  duplicate.SetString("Class", "display");
  duplicate.SetString("", "Second display row");

  DeviceClasses classes;
  EXPECT_EQ(LoadDeviceClassTable(reg.Reader(), Facts(), classes), 2);
  EXPECT_EQ(classes.Rows[0], (DeviceClassEntry{"{22222222-0000-0000-0000-000000000000}", "Named by its key"}));
  EXPECT_EQ(classes.Rows[1], (DeviceClassEntry{"Display", "Display adapters"}));
  EXPECT_EQ(classes.Rows[2], (DeviceClassEntry{"display", "Second display row"}));
  for (const char* lookup : {"display", "DISPLAY", "Display"}) {
    EXPECT_EQ(LookupClassDescription(classes, lookup), "Display adapters") << lookup;
  }
  EXPECT_EQ(LookupClassDescription(classes, "NoDescription"), "");
  EXPECT_EQ(LookupClassDescription(classes, ""), "");
  EXPECT_EQ(reg.provider.OpenKeyCount(), 0u);
}

TEST(DeviceClassTable, Windows95UsesTheKeyName) {
  TestRegistry reg;
  auto& modem = ClassKey(reg, "MODEM");
  modem.SetString("Class", "SomethingElse");
  modem.SetString("", "Modem");
  DeviceClasses classes;
  LoadDeviceClassTable(reg.Reader(), Facts("Microsoft Windows 95"), classes);
  ASSERT_EQ(classes.LastDeviceClass, 0);
  EXPECT_EQ(classes.Rows[0], (DeviceClassEntry{"MODEM", "Modem"}));
}

TEST(DeviceClassTable, MissingOrEmptyRootGivesAnEmptyTable) {
  TestRegistry reg;
  DeviceClasses classes;
  classes.Rows.push_back({"Stale", "From an earlier run"});
  classes.LastDeviceClass = 0;
  EXPECT_EQ(LoadDeviceClassTable(reg.Reader(), Facts(), classes), -1);
  EXPECT_EQ(LookupClassDescription(classes, "Stale"), "");
  reg.Key(kClassRoot);
  EXPECT_EQ(LoadDeviceClassTable(reg.Reader(), Facts(), classes), -1);
}

}  // namespace
}  // namespace vantrel
