/*
 * Builds the class table by walking the subkeys of the class root, keeping a row for each subkey
 * whose default value holds a description, and answers case-insensitive lookups from it.
 * LoadDeviceClassTable must run first, because LookupClassDescription scans only rows 0 to
 * LastDeviceClass.
 */
#include "inventory/class_table.h"

#include "registry/text_helpers.h"
#include "text/unicode.h"

namespace vantrel {

std::int32_t LoadDeviceClassTable(const RegistryReader& registry, const SystemFacts& facts,
                                  DeviceClasses& classes) {
  classes.Rows.clear();
  classes.LastDeviceClass = -1;
  const bool windows95 = facts.OsProductName == kWindows95ProductName;

  // The class root is closed after every enumeration and opened again before
  // the next; the index goes on counting across the re-opens.
  ScopedKey root = registry.Open(facts.ClassRoot, kKeyClassRootFirstOpen);
  for (std::uint32_t index = 0;; ++index) {
    const auto name = registry.EnumSubkeyName(root, index);
    if (!name) break;
    root.Close();
    const std::string class_key = facts.ClassRoot + "\\" + *name;
    // On Windows 95 the subkey name is the class name; elsewhere the Class value is read, and an
    // empty one falls back to the subkey name.
    std::string class_name = windows95 ? *name : registry.ReadRegistryValue(class_key, "Class");
    if (class_name.empty()) class_name = *name;
    std::string description = registry.ReadRegistryValue(class_key, "");
    // A subkey with an empty default value adds no row.
    if (!description.empty()) {
      NextIndex(classes.LastDeviceClass);
      classes.Rows.push_back({std::move(class_name), std::move(description)});
    }
    root = registry.Open(facts.ClassRoot, kKeyRead);
  }
  return classes.LastDeviceClass;
}

std::string LookupClassDescription(const DeviceClasses& classes, std::string_view class_name) {
  // With the initial -1 the loop never runs and the empty text comes back.
  for (std::int32_t row = 0; row <= classes.LastDeviceClass; ++row) {
    const auto& entry = classes.Rows[static_cast<std::size_t>(row)];
    if (EqualsIgnoreCase(entry.ClassName, class_name)) return entry.ClassDescription;
  }
  return {};
}

}  // namespace vantrel
