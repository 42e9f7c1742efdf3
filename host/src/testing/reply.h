#pragma once
// A Resolver whose answer is recorded, for tests that call commands directly.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/bridge.h"

namespace ambrel::testing {

struct Reply final {
  bool ok = false;
  Answer answer;

  const Json& json() const { return std::get<Json>(answer); }
  // The rejection text (or the answer's string).
  std::string text() const { return json().get<std::string>(); }
  // The rejection text, or a description of the answer when it resolved.
  std::string error() const { return ok ? "(resolved: " + describe() + ")" : text(); }
  std::string describe() const;
};

// Records the answer of the Resolvers it hands out; copies share the answer.
class Capture final {
 public:
  Capture();

  Resolver resolver() const;
  // Waits (bounded) for an answer from another thread.
  std::optional<Reply> wait(std::chrono::milliseconds bound = std::chrono::seconds(30)) const;
  std::optional<Reply> now() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Reply> reply;
  };
  std::shared_ptr<State> state_;
};

}  // namespace ambrel::testing
