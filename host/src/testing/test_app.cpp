/*
 * Implements TestApp's folder layout under one chosen folder and records emitted events under a
 * mutex.
 */
#include "testing/test_app.h"

namespace ambrel::testing {

TestApp::TestApp(HostConfig config, std::filesystem::path configDir)
    : config_(std::move(config)), dir(std::move(configDir)) {
  // The default scope admits every path under the filesystem root.
  everything.allowTree("/");
}

AppFolders TestApp::folders() const {
  return AppFolders{
      .pageData = dir / "page",
      .pageCache = dir / "page-cache",
      .databases = dir,
      .webData = dir / "webkit",
      .webCache = dir / "webkit-cache",
      .hostState = dir,
  };
}

void TestApp::emit(const std::string& event, const Json& payload) {
  // Plugins may emit from worker threads while a test reads emitted.
  std::lock_guard lock(mutex);
  emitted.emplace_back(event, payload);
}

}  // namespace ambrel::testing
