#pragma once
// The one application window with its web view: the embedded front-end on the
// app's scheme, local files on the file scheme, the command bridge, the page
// scripts, safe navigation and native file drops.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_origin.h"
#include "framework/asset_table.h"
#include "framework/bridge.h"
#include "framework/host_config.h"
#include "platform/window.h"

namespace ambrel::platform {

struct MainWindowOptions final {
  const HostConfig* config = nullptr;
  const AssetTable* assets = nullptr;
  AppOrigin origin;
  // Injected at document start into the main frame of app-origin pages, after the bridge.
  std::vector<std::string> pageScripts;
  // WebKit's own folders, where page code never writes: its website data
  // (local storage) and its caches (libsoup's HSTS database among them).
  std::filesystem::path dataDir;
  std::filesystem::path cacheDir;
  // Every bridge request of the page (main loop).
  std::function<void(Request)> dispatch;
  // Opens a file the local-file scheme may serve, for reading without blocking:
  // the descriptor, or -EPERM when it may not be served, or another -errno.
  std::function<int(const std::string& path)> openLocalFile;
  // A file drag over the window: {type, paths, position}.
  std::function<void(const Json& payload)> onDragDrop;
  // The page started loading a new document (listeners of the old one are gone).
  std::function<void()> onPageLoadStarted;
  // A new-window request (target=_blank, window.open) for this URL.
  std::function<void(const std::string& url)> onOpenExternal;
  // A request to close the window (its close button, the window manager, the
  // page): true lets it close now, false keeps it open. Absent: always closes.
  std::function<bool()> mayClose;
  // The window was destroyed (main loop).
  std::function<void()> onDestroyed;
};

class MainWindow : public Window {
 public:
  // Runs `script` in the main frame of the page.
  virtual void evaluateScript(const std::string& script) = 0;
  // Shows the window (after any restore) and loads the start URL.
  virtual void start(bool visible) = 0;
  // Shows the window, out of a minimised state, in front and focused.
  virtual void present() = 0;
};

// Creates the window hidden, with its configured size; call on the main loop.
std::unique_ptr<MainWindow> createMainWindow(MainWindowOptions options);

}  // namespace ambrel::platform
