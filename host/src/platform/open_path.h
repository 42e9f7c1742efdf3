#pragma once
// Opening an item with the system's default handler (GIO), without a shell:
// the path or URI is handed over as one item, never parsed as a command line.

#include <optional>
#include <string>

namespace ambrel::platform {

// "file://" URI of a local path (percent-encoded as GIO does it).
std::string fileUriForPath(const std::string& path);

// Opens the file or folder at `path` with its default application; returns
// once the system has accepted the request. nullopt on success, else the
// system's error text.
std::optional<std::string> openPath(const std::string& path);

// Opens `uri` (e.g. https://...) with the default handler of its scheme.
std::optional<std::string> openUri(const std::string& uri);

}  // namespace ambrel::platform
