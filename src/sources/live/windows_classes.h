#pragma once
// The standard Windows setup classes (name, class GUID, description) and how
// Linux device kinds map onto them.

#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel::live {

struct WindowsClass {
  std::string_view name;
  std::string_view guid;
  std::string_view description;
};

std::span<const WindowsClass> AllWindowsClasses();
const WindowsClass& ClassByName(std::string_view name);  // "Unknown" when not listed

// By PCI base class, subclass and programming interface.
const WindowsClass& ClassOfPci(std::uint32_t class_code);
// By USB interface (or device) class and subclass.
const WindowsClass& ClassOfUsb(std::uint8_t usb_class, std::uint8_t subclass, std::uint8_t protocol);

}  // namespace vantrel::live
