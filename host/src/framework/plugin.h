#pragma once
// A plugin is one table of commands: the dispatcher routes "plugin:NAME|CMD"
// through it, and the capability check refuses anything the "default"
// capability does not grant before the handler runs.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/app_folders.h"
#include "framework/bridge.h"
#include "framework/file_scope.h"

namespace ambrel {

struct HostConfig;

// What the running application offers to plugins and commands. Implemented by
// the framework's application object; tests may provide their own.
class AppContext {
 public:
  virtual ~AppContext() = default;
  virtual const HostConfig& config() const = 0;
  // The app's folders, each with its owner.
  virtual AppFolders folders() const = 0;
  // The local paths the page may reach (file commands, fs, open, reveal, local files).
  virtual FileScope& fileScope() = 0;
  // Sends an event to the page's listeners of `event` (main loop; any thread).
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // Runs `fn` on the main loop (from any thread).
  virtual void runOnMain(std::function<void()> fn) = 0;
  // Ends the event loop; the process exits with `code` after exit hooks run.
  virtual void exit(int code) = 0;
  // Ends the application and starts the current executable again.
  virtual void restart() = 0;
};

using CommandHandler = std::function<void(Request)>;

struct PluginCommand final {
  std::string name;
  CommandHandler handler;
};

struct Plugin final {
  std::string name;                      // "sql", "fs", ...
  std::vector<PluginCommand> commands;   // what is implemented
  // Optional script injected into every page of the main frame at document start.
  std::string pageScript;
  // Optional hook run at the application's exit event (main loop); must not wait.
  std::function<void()> onExit;
  // Optional hook run after the main loop ended, off it: waits for the plugin's
  // threads until `deadline`; true when none is left running.
  std::function<bool(std::chrono::steady_clock::time_point deadline)> onShutdown;
};

}  // namespace ambrel
