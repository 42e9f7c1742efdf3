#pragma once
// What older versions kept where page code could write, moved once to the
// folder of its owner:
// - the window state, ".window-state.json" of the config folder, into the
//   host's own folder, while that holds none (and only once that folder exists:
//   its coming into being records the grants' take-over);
// - WebKit's local storage, the "localstorage" folder of the data folder, into
//   WebKit's folder while that does not exist yet (WebKit makes it at its
//   first start). Only regular files with one link go, and no rollback
//   journal: WebKit keeps these databases in WAL mode (a journal lives only
//   while one is first made), so a journal left there holds nothing to keep,
//   while SQLite would remove the file a planted one names. What stays behind
//   is left where it was.

#include <filesystem>

#include "framework/app_folders.h"

namespace ambrel {

struct OlderLayout final {
  std::filesystem::path configDir;  // $XDG_CONFIG_HOME/ID
  std::filesystem::path dataDir;    // $XDG_DATA_HOME/ID
};

void moveOlderLayout(const OlderLayout& older, const AppFolders& folders);

}  // namespace ambrel
