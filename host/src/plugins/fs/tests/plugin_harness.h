/*
 * PendingReply hands the plugin a Resolver that shares state with the test thread, and wait()
 * blocks until some thread completes that Resolver. PluginHarness owns a FakeApp and the Plugin
 * built from it, routes each call by command name, and runs onExit when it is destroyed.
 * TempFolder makes a private folder under the system temp directory and deletes it afterwards.
 */
#pragma once
// Drives a plugin through its command table the way the dispatcher does, with
// a real Resolver whose sink captures the answer and a fake AppContext whose
// per-user folder is a fresh temporary folder.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "framework/host_config.h"
#include "framework/plugin.h"

namespace ambrel::testing {

struct Reply final {
  bool ok = false;
  Answer answer;

  const Json& json() const { return std::get<Json>(answer); }
  // On success this returns a described placeholder instead of throwing, so an unexpected success
  // fails an EXPECT_EQ on error() with the answer shown.
  std::string error() const { return ok ? "(resolved: " + describe() + ")" : json().get<std::string>(); }
  std::string describe() const {
    if (const Json* value = std::get_if<Json>(&answer)) return value->dump();
    return std::to_string(std::get<Bytes>(answer).size()) + " bytes";
  }
};

// One call in flight; wait() blocks until its Resolver is completed.
class PendingReply final {
 public:
  // State is shared so that the Resolver's copy outlives the PendingReply. A second completion
  // would overwrite the first.
  PendingReply() : state_(std::make_shared<State>()) {}

  Resolver resolver() const {
    return Resolver([state = state_](bool ok, Answer answer) {
      std::lock_guard lock(state->mutex);
      state->reply = Reply{ok, std::move(answer)};
      state->done.notify_all();
    });
  }

  Reply wait() const {
    std::unique_lock lock(state_->mutex);
    // A generous bound so that a lost answer fails the test instead of hanging it.
    if (!state_->done.wait_for(lock, std::chrono::minutes(2), [&] { return state_->reply.has_value(); })) {
      throw std::runtime_error("no answer");
    }
    return *state_->reply;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Reply> reply;
  };
  std::shared_ptr<State> state_;
};

class TempFolder final {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ambrel-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in pattern's own buffer, so pattern then holds the created
    // folder's name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // Owner permissions are added back first so that remove_all can enter the folder. Errors go
    // into ec rather than being thrown.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class FakeApp final : public AppContext {
 public:
  explicit FakeApp(std::filesystem::path configDir) : configDir_(std::move(configDir)) {}

  const HostConfig& config() const override { return config_; }
  std::filesystem::path appConfigDir() const override { return configDir_; }
  void emit(const std::string&, const Json&) override {}
  void runOnMain(std::function<void()> fn) override { fn(); }
  void exit(int) override {}
  void restart() override {}

  void setAppConfigDir(std::filesystem::path dir) { configDir_ = std::move(dir); }

 private:
  HostConfig config_;
  std::filesystem::path configDir_;
};

// Sends "plugin:NAME|command" requests to a plugin made by `make`.
class PluginHarness final {
 public:
  template <typename Make>
  PluginHarness(Make make, std::filesystem::path configDir) : app_(std::move(configDir)), plugin_(make(app_)) {}
  ~PluginHarness() {
    if (plugin_.onExit) plugin_.onExit();
  }

  PendingReply send(const std::string& command, Payload payload) {
    PendingReply pending;
    // The first entry with a matching name takes the request. An unknown name throws instead of
    // waiting out the timeout.
    for (const auto& entry : plugin_.commands) {
      if (entry.name == command) {
        entry.handler(Request{"plugin:" + plugin_.name + "|" + command, std::move(payload), pending.resolver()});
        return pending;
      }
    }
    throw std::runtime_error("no command " + command);
  }

  Reply call(const std::string& command, Payload payload) { return send(command, std::move(payload)).wait(); }

  FakeApp& app() { return app_; }

 private:
  FakeApp app_;
  Plugin plugin_;
};

}  // namespace ambrel::testing
