#pragma once
// Reading the page's dialog options and shaping the answers.

#include <optional>
#include <string>
#include <vector>

#include "framework/bridge.h"
#include "platform/dialogs.h"

namespace ambrel::dialog {

// A glob that matches `extension` in any letter case: "pdf" -> "*.[pP][dD][fF]"; "*" stays "*".
std::string caseInsensitiveGlob(const std::string& extension);

platform::OpenDialogOptions readOpenOptions(const Json& args);
platform::SaveDialogOptions readSaveOptions(const Json& args);
platform::MessageDialogOptions readMessageOptions(const Json& args);

// null when cancelled; one path, or a list when `multiple` was asked.
Json openAnswer(const platform::OpenDialogOptions& options, const std::vector<std::string>& paths);

}  // namespace ambrel::dialog
