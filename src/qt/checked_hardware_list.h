#pragma once
// The run's hardware list, read afresh from the chosen source at step 70. A
// source that cannot be read, or turns out damaged, is named in a message box
// (and on stderr) and nothing is sent.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "inventory/device_details.h"
#include "text/code_page.h"
#include "sources/source_options.h"

namespace vantrel {

using HardwareListBuilder = std::function<std::optional<HardwareUpload>(QWidget* parent)>;

HardwareListBuilder CheckedHardwareList(SourceOptions options, std::shared_ptr<const CodePage> code_page);

}  // namespace vantrel
