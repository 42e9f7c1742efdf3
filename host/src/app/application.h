#pragma once
// The running application: owns the plugins, the router, the event hub and the
// main window, and offers them the AppContext.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/file_scope_store.h"
#include "framework/close_handshake.h"
#include "framework/asset_table.h"
#include "framework/event_hub.h"
#include "framework/host_config.h"
#include "framework/plugin.h"
#include "framework/router.h"
#include "platform/main_window.h"
#include "platform/single_instance.h"

namespace ambrel::plugins {
class WindowStateStore;
}

namespace ambrel {

// Fatal start-up messages (followed by ": " and the error).
inline constexpr const char* kNoAppDataDir = "failed to get app data dir";
inline constexpr const char* kCreateAppDataDirFailed = "failed to create app data dir";
// A second start for a home whose app already runs.
inline constexpr const char* kAlreadyRunning = "already running: its window was brought to the front";

// How long the exit waits for queries and pool jobs that are still running.
inline constexpr std::chrono::milliseconds kShutdownLimit{2000};

class Application final : public AppContext {
 public:
  Application(HostConfig config, AssetTable assets);
  ~Application() override;

  // Registers the plugins, opens the window, runs the start-up hook and the
  // loop. Answers the exit code; a restart replaces the process before that.
  int run();

  const HostConfig& config() const override { return config_; }
  AppFolders folders() const override { return folders_; }
  FileScope& fileScope() override { return scope_; }
  void emit(const std::string& event, const Json& payload) override;
  void runOnMain(std::function<void()> fn) override;
  void exit(int code) override;
  void restart() override;

 private:
  // The app's folders and the stored grants.
  void setUpFileScope();
  // What an older layout kept in the page's reach, moved once to its owner.
  void moveOlderLayout();
  void registerPlugins();
  void createWindow();
  void setupHook();
  void connectWindowState();
  void reportWindowState();
  void runExitHooks();
  // After the main loop: joins the plugins' and the pool's workers (time-limited)
  // and removes temporary files of interrupted writes.
  void shutDownWorkers();
  std::vector<std::string> pageScripts() const;

  HostConfig config_;
  AssetTable assets_;
  AppFolders folders_;
  // Held while this is the app's one running instance for the home.
  std::unique_ptr<platform::PrimaryInstance> instance_;
  EventHub hub_;
  FileScope scope_;
  std::unique_ptr<FileScopeStore> scopeStore_;
  std::shared_ptr<plugins::WindowStateStore> windowState_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<platform::MainWindow> window_;
  std::unique_ptr<CloseHandshake> closeHandshake_;
  bool exiting_ = false;
  bool exitHooksRun_ = false;
  bool restartRequested_ = false;
  std::string executable_;  // the program's path at the start, for a restart
  int exitCode_ = 0;
};

}  // namespace ambrel
