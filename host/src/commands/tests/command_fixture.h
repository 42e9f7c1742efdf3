/*
 * Shared helpers for command tests. Capture hands out a Resolver that stores the answer under a
 * mutex and wakes any waiter, so a test can wait on a handler that answers from the blocking pool.
 * TestApp records emitted events, exit codes and restarts, and runs main-loop work inline.
 * ScratchDir creates a unique folder with mkdtemp and removes it when destroyed.
 */
#pragma once
// A resolver that records its answer, an application context and scratch folders for tests.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/bridge.h"
#include "framework/host_config.h"
#include "framework/plugin.h"

namespace ambrel::testing {

struct Outcome final {
  bool ok = false;
  Answer answer;
  // Throws unless the answer is JSON holding a string.
  std::string text() const { return std::get<Json>(answer).get<std::string>(); }
  const Json& json() const { return std::get<Json>(answer); }
};

class Capture final {
 public:
  Resolver resolver() {
    // Captures `this`, so the Capture must outlive any handler that may still answer.
    return Resolver([this](bool ok, Answer answer) {
      std::lock_guard lock(mutex_);
      // A later answer replaces an earlier one; only the last is kept.
      outcome_ = Outcome{ok, std::move(answer)};
      changed_.notify_all();
    });
  }
  // Waits (bounded) for an answer from another thread.
  std::optional<Outcome> wait() {
    std::unique_lock lock(mutex_);
    // Gives up after 30 seconds and returns nullopt, so a missing answer fails the test instead of
    // hanging it.
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return outcome_.has_value(); });
    return outcome_;
  }
  // Does not wait; tells whether a handler has already answered by now.
  std::optional<Outcome> now() {
    std::lock_guard lock(mutex_);
    return outcome_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Outcome> outcome_;
};

class TestApp final : public AppContext {
 public:
  TestApp() : config_(makeHostConfig()) {}
  const HostConfig& config() const override { return config_; }
  std::filesystem::path appConfigDir() const override { return dir; }
  void emit(const std::string& event, const Json& payload) override { emitted.emplace_back(event, payload); }
  void runOnMain(std::function<void()> fn) override { fn(); }
  void exit(int code) override { exitCode = code; }
  void restart() override { restarted = true; }

  HostConfig config_;
  // A folder that does not exist, so nothing is written there unless a test sets `dir`.
  std::filesystem::path dir = "/nonexistent";
  std::vector<std::pair<std::string, Json>> emitted;
  std::optional<int> exitCode;
  bool restarted = false;
};

// A fresh folder under the system's temp folder, removed at the end.
class ScratchDir final {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ambrel-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why a writable copy of the pattern is passed.
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
  }
  // Not copyable, so only one owner removes the folder.
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path write(const std::string& name, const std::string& content) const {
    const auto file = path_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace ambrel::testing
