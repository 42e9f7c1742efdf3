#pragma once
// An application context for tests: a chosen config and folder, work posted to
// the main loop run at once, and events, exit and restart recorded. The SQL
// plugin's databases and the host's state are kept in `dir`; the page's and
// WebKit's folders are below it.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/host_config.h"
#include "framework/plugin.h"

namespace ambrel::testing {

class TestApp final : public AppContext {
 public:
  explicit TestApp(HostConfig config = makeHostConfig(), std::filesystem::path configDir = "/nonexistent");

  const HostConfig& config() const override { return config_; }
  AppFolders folders() const override;
  // Every path, unless a test points `scope` at a narrower one.
  FileScope& fileScope() override { return *scope; }
  void emit(const std::string& event, const Json& payload) override;
  void runOnMain(std::function<void()> fn) override { fn(); }
  void exit(int code) override { exitCode = code; }
  void restart() override { restarted = true; }

  HostConfig config_;
  std::filesystem::path dir;
  FileScope everything;
  FileScope* scope = &everything;
  std::mutex mutex;  // guards `emitted` while other threads may emit
  std::vector<std::pair<std::string, Json>> emitted;
  std::optional<int> exitCode;
  bool restarted = false;
};

}  // namespace ambrel::testing
