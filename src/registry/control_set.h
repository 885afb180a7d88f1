#pragma once
// SYSTEM\\CurrentControlSet is not stored: it is the ControlSet00N that the
// "Current" value of SYSTEM\\Select names. Every source resolves it by this rule.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

inline constexpr std::string_view kCurrentControlSet = "CurrentControlSet";
inline constexpr std::string_view kSelectKey = "Select";
inline constexpr std::string_view kCurrentValue = "Current";

// The control set's key name from the "Current" value's type and raw data
// (little-endian); nullopt when it is not a REG_DWORD.
std::optional<std::string> ControlSetName(std::uint32_t type, std::string_view data);

}  // namespace vantrel
