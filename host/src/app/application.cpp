#include "app/application.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/older_layout.h"
#include "framework/page_scripts.h"
#include "framework/scoped_files.h"
#include "framework/system_error.h"
#include "framework/tasks.h"
#include "framework/window_plugin.h"
#include "platform/main_loop.h"
#include "plugins/core/core_plugins.h"
#include "plugins/dialog/dialog_plugin.h"
#include "plugins/fs/atomic_file_writer.h"
#include "plugins/fs/fs_plugin.h"
#include "plugins/os/os_plugin.h"
#include "plugins/process/process_plugin.h"
#include "plugins/shell/shell_plugin.h"
#include "plugins/sql/sql_plugin.h"
#include "plugins/updater/updater_plugin.h"
#include "plugins/window_state/window_state_plugin.h"
#include "plugins/window_state/window_state_store.h"

namespace ambrel {
namespace {

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

Application::Application(HostConfig config, AssetTable assets)
    : config_(std::move(config)), assets_(std::move(assets)) {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) executable_.assign(path, static_cast<std::size_t>(n));
}

Application::~Application() = default;

void Application::setUpFileScope() {
  const auto folders = declareAppFolders(config_.identifier);
  if (!folders) fatal(std::string(kNoAppDataDir) + ": no home folder");
  folders_ = *folders;
  // Only the page's folders are its own; the host's, WebKit's and the
  // databases' are out of its reach, so the page can never widen its scope.
  addAppFolders(scope_, folders_);
  scopeStore_ = std::make_unique<FileScopeStore>(scope_, folders_.hostState, folders_.databases,
                                                 homeDir().value_or("/"));
  scopeStore_->load();
  scope_.onChange([store = scopeStore_.get()] { tasks::spawnBlocking([store] { store->save(); }); });
  // Temporary files of writes that a crash cut short.
  tasks::spawnBlocking([folders = scope_.folders()] {
    for (const auto& folder : folders) plugins::fs::removeStaleTemporaryFiles(folder);
  });
}

void Application::moveOlderLayout() {
  const auto configDir = userConfigDir(config_.identifier), dataDir = userDataDir(config_.identifier);
  if (configDir && dataDir) ambrel::moveOlderLayout({.configDir = *configDir, .dataDir = *dataDir}, folders_);
}

void Application::registerPlugins() {
  std::vector<Plugin> plugins;
  plugins.push_back(plugins::makeShellPlugin(*this));
  plugins.push_back(plugins::makeFsPlugin(*this));
  plugins.push_back(plugins::makeUpdaterPlugin(*this));
  plugins.push_back(plugins::makeProcessPlugin(*this));
  plugins.push_back(plugins::makeOsPlugin(*this));
  plugins.push_back(plugins::makeSqlPlugin(*this));
  plugins.push_back(plugins::makeDialogPlugin(*this));
  windowState_ = std::make_shared<plugins::WindowStateStore>(config_.windowStateFlags);
  plugins.push_back(plugins::makeWindowStatePlugin(*this, windowState_));
  // Then the framework's own: app, event, path, window, webview, resources.
  const WindowAccess window = [this]() -> platform::Window* { return window_.get(); };
  // A close by the title bar or the window manager waits for the page (at most
  // kCloseGrace); the page answers with the window plugin's `destroy`.
  closeHandshake_ = std::make_unique<CloseHandshake>(CloseHandshake::Hooks{
      .pageListens = [this] { return !hub_.listeners(kCloseRequestedEvent).empty(); },
      .tellPage = [this] { emit(kCloseRequestedEvent, Json::object()); },
      .after = [](std::chrono::milliseconds delay,
                  std::function<void()> fn) { platform::runOnMainLoopAfter(static_cast<unsigned>(delay.count()), std::move(fn)); },
      .close = [this] {
        if (window_) window_->close();
      },
  });
  plugins.push_back(plugins::makeAppPlugin(*this));
  plugins.push_back(plugins::makeEventPlugin(*this, hub_));
  plugins.push_back(plugins::makePathPlugin(*this));
  plugins.push_back(makeWindowPlugin(window, [this] { closeHandshake_->answered(); }));
  plugins.push_back(makeWebviewPlugin(window));
  plugins.push_back(plugins::makeResourcesPlugin(*this));
  router_ = std::make_unique<Router>(*this, std::move(plugins));
}

std::vector<std::string> Application::pageScripts() const {
  std::vector<std::string> scripts;
  for (const Plugin& plugin : router_->plugins())
    if (!plugin.pageScript.empty()) scripts.push_back(plugin.pageScript);
  scripts.push_back(dragRegionScript());
  scripts.push_back(devtoolsKeyScript());
  return scripts;
}

void Application::createWindow() {
  platform::MainWindowOptions options;
  options.config = &config_;
  options.assets = &assets_;
  options.origin = AppOrigin(config_.devUrl);
  options.pageScripts = pageScripts();
  options.dataDir = folders_.webData;
  options.cacheDir = folders_.webCache;
  options.dispatch = [this](Request request) { router_->dispatch(std::move(request)); };  // lives until the process ends
  options.onDragDrop = [this](const Json& payload) {
    // What the user dropped, and the folders of those files, become reachable.
    if (payload.value("type", "") == "drop")
      for (const auto& path : payload.value("paths", Json::array()))
        if (path.is_string()) scope_.grantPicked(path.get<std::string>());
    emit("ambrel://drag-drop", payload);
  };
  options.openLocalFile = [this](const std::string& path) {
    files::OpenedFile opened = files::openPermitted(scope_, path, FileAccess::Read, O_RDONLY | O_NONBLOCK);
    if (opened.refused) return -EPERM;
    if (opened.error) return -opened.error;
    // The page's reads stay non-blocking until the type has been checked.
    return opened.fd.release();
  };
  options.onPageLoadStarted = [this] { hub_.clear(); };
  options.onOpenExternal = [this](const std::string& url) {
    router_->dispatch(Request{"plugin:shell|open", Json{{"path", url}}, Resolver([](bool, Answer) {})});
  };
  options.mayClose = [this] { return closeHandshake_->mayClose(); };
  options.onDestroyed = [this] { exit(exitCode_); };
  window_ = platform::createMainWindow(std::move(options));
  connectWindowState();
}

void Application::connectWindowState() {
  const std::string label = window_->label();
  std::vector<plugins::MonitorRect> monitors;
  for (const auto& r : window_->monitorWorkAreas()) monitors.push_back({r.x, r.y, r.width, r.height});
  const plugins::RestorePlan plan = windowState_->restorePlan(label, monitors);
  if (plan.position) window_->setPosition({plan.position->first, plan.position->second});
  if (plan.size) window_->setSize({static_cast<int>(plan.size->first), static_cast<int>(plan.size->second)});
  if (plan.maximize) window_->maximize();
  if (plan.fullscreen) window_->setFullscreen(*plan.fullscreen);
  window_->onMovedOrResized([this] { reportWindowState(); });
  window_->onCloseRequested([this] { reportWindowState(); });
  window_->start(plan.visible.value_or(config_.window.visible));
}

void Application::reportWindowState() {
  if (!window_ || !windowState_) return;
  const std::string label = window_->label();
  windowState_->onMaximizedChanged(label, window_->isMaximized());
  windowState_->onFullscreenChanged(label, window_->isFullscreen());
  windowState_->onVisibleChanged(label, window_->isVisible());
  windowState_->onDecoratedChanged(label, window_->isDecorated());
  const platform::Point p = window_->outerPosition();
  windowState_->onMoved(label, p.x, p.y);
  const platform::Size s = window_->outerSize();
  if (s.width > 0 && s.height > 0)
    windowState_->onResized(label, static_cast<std::uint32_t>(s.width), static_cast<std::uint32_t>(s.height));
}

void Application::setupHook() {
  for (const auto& dir : {folders_.databases, folders_.pageData, folders_.pageCache}) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) fatal(std::string(kCreateAppDataDirFailed) + ": " + osErrorText(error.value()));
  }
}

int Application::run() {
  // A second start for the same home brings the first one's window to the front and leaves.
  if (const auto stateDir = userStateDir(config_.identifier)) {
    instance_ = platform::claimPrimaryInstance(config_.identifier, platform::instanceLockFile(*stateDir));
    if (!instance_) {
      std::fprintf(stderr, "%s\n", kAlreadyRunning);
      return 0;
    }
  }
  setUpFileScope();
  moveOlderLayout();
  registerPlugins();
  if (!platform::initToolkit()) fatal("error while running the application: cannot open the display");
  createWindow();
  if (instance_) instance_->onActivated([this] {
    if (window_) window_->present();
  });
  setupHook();
  platform::runMainLoop();
  runExitHooks();
  shutDownWorkers();
  if (restartRequested_) {
    // The path taken at the start: after an update /proc/self/exe names the
    // replaced file ("... (deleted)"), while this path names the installed one.
    if (!executable_.empty()) {
      char* argv[] = {executable_.data(), nullptr};
      execv(executable_.c_str(), argv);
    }
    std::fprintf(stderr, "restart failed: %s\n", osErrorText(errno).c_str());
  }
  return exitCode_;
}

void Application::shutDownWorkers() {
  const auto deadline = std::chrono::steady_clock::now() + kShutdownLimit;
  bool settled = true;
  for (const Plugin& plugin : router_->plugins())
    if (plugin.onShutdown) settled = plugin.onShutdown(deadline) && settled;
  settled = tasks::shutDown(deadline) && settled;
  // A write cut short by the exit leaves nothing beside its target.
  plugins::fs::removeLiveTemporaryFiles();
  if (!settled) {
    // A worker still busy must not meet the objects it uses being destroyed.
    std::fflush(nullptr);
    if (!restartRequested_) std::_Exit(exitCode_);
  }
}

void Application::emit(const std::string& event, const Json& payload) {
  auto scripts = hub_.deliveryScripts(event, payload);
  if (scripts.empty()) return;
  platform::runOnMainLoop([this, scripts = std::move(scripts)] {
    if (!window_) return;
    for (const auto& script : scripts) window_->evaluateScript(script);
  });
}

void Application::runOnMain(std::function<void()> fn) { platform::runOnMainLoop(std::move(fn)); }

void Application::runExitHooks() {
  if (exitHooksRun_ || !router_) return;
  exitHooksRun_ = true;
  for (const Plugin& plugin : router_->plugins())
    if (plugin.onExit) plugin.onExit();
}

void Application::exit(int code) {
  if (exiting_) return;
  exiting_ = true;
  exitCode_ = code;
  runExitHooks();
  platform::quitMainLoop();
}

void Application::restart() {
  restartRequested_ = true;
  exit(0);
}

}  // namespace ambrel
