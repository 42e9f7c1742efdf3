#include "testing/test_app.h"

namespace ambrel::testing {

TestApp::TestApp(HostConfig config, std::filesystem::path configDir)
    : config_(std::move(config)), dir(std::move(configDir)) {
  everything.allowTree("/");
}

void TestApp::emit(const std::string& event, const Json& payload) {
  std::lock_guard lock(mutex);
  emitted.emplace_back(event, payload);
}

}  // namespace ambrel::testing
