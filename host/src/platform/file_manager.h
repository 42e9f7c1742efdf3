#pragma once
// Showing an item, selected, in the file manager.

#include <optional>
#include <string>

namespace ambrel::platform {

// Asks the file manager (org.freedesktop.FileManager1.ShowItems) to show the
// item at `path`; when no file manager answers, opens the nearest existing
// folder that contains it with the default application. nullopt once either
// request was accepted, else the error text.
std::optional<std::string> revealInFileManager(const std::string& path);

}  // namespace ambrel::platform
