#pragma once
// Drives a plugin through its command table the way the dispatcher does, with
// a real Resolver whose answer is captured.

#include <filesystem>
#include <string>
#include <utility>

#include "framework/plugin.h"
#include "testing/reply.h"
#include "testing/test_app.h"

namespace ambrel::testing {

// One call in flight; wait() blocks until its Resolver is completed.
class PendingReply final {
 public:
  Resolver resolver() const { return capture_.resolver(); }
  // A generous bound so that a lost answer fails the test instead of hanging it.
  Reply wait() const;

 private:
  Capture capture_;
};

// Sends "plugin:NAME|command" to `plugin`; throws when it has no such command.
PendingReply sendCommand(const Plugin& plugin, const std::string& command, Payload payload);
// The same, waiting for the answer.
Reply callCommand(const Plugin& plugin, const std::string& command, Payload payload);

// A plugin made by `make` against a TestApp whose per-user folder is `configDir`.
class PluginHarness final {
 public:
  template <typename Make>
  PluginHarness(Make make, std::filesystem::path configDir)
      : app_(HostConfig{}, std::move(configDir)), plugin_(make(app_)) {}
  ~PluginHarness() {
    if (plugin_.onExit) plugin_.onExit();
  }

  PendingReply send(const std::string& command, Payload payload) {
    return sendCommand(plugin_, command, std::move(payload));
  }
  Reply call(const std::string& command, Payload payload) { return send(command, std::move(payload)).wait(); }

  TestApp& app() { return app_; }

 private:
  TestApp app_;
  Plugin plugin_;
};

}  // namespace ambrel::testing
