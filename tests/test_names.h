#pragma once
// Names parameterised cases after their "label" field.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace vantrel::test {

struct LabelName {
  template <typename Param>
  std::string operator()(const testing::TestParamInfo<Param>& param_info) const {
    std::string name;
    for (const char c : std::string(param_info.param.label)) {
      name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
  }
};

}  // namespace vantrel::test
