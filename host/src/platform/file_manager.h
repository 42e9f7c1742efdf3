#pragma once
// Showing an item, selected, in the file manager.

#include <functional>
#include <optional>
#include <string>

namespace ambrel::platform {

// How long the file manager may take to answer before the fallback is used.
inline constexpr int kShowItemsTimeoutMs = 2000;

// Asks the file manager (org.freedesktop.FileManager1.ShowItems) to show the
// item at `path`, asynchronously on the caller's main context; when no file
// manager answers in time, opens the nearest existing folder that contains it
// with the default application. `done` runs on that context with nullopt once
// either request was accepted, else with the error text.
void revealInFileManager(const std::string& path, std::function<void(std::optional<std::string>)> done);

}  // namespace ambrel::platform
