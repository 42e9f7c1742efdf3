#pragma once
// Holds a request to close the window while the page finishes what it must
// (sends queued usage events, saves a pending edit). On the first request, when
// the page listens for kCloseRequestedEvent, the page is told and the window
// stays; it closes when the page answers (answered(), once its close tasks are
// done) or when kCloseGrace has passed, whichever comes first. Further close
// requests meanwhile wait with the first. Without a listener the window closes
// at once. Main loop only.

#include <chrono>
#include <functional>

namespace ambrel {

inline constexpr const char* kCloseRequestedEvent = "ambrel://close-requested";
inline constexpr std::chrono::milliseconds kCloseGrace{1000};

class CloseHandshake final {
 public:
  struct Hooks final {
    std::function<bool()> pageListens;
    std::function<void()> tellPage;
    // Runs `fn` once after `delay` on the main loop.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> after;
    // Asks the window to close again; that request is let through.
    std::function<void()> close;
  };

  explicit CloseHandshake(Hooks hooks) : hooks_(std::move(hooks)) {}

  // Called for every request to close; true lets the window close now.
  bool mayClose();
  // The page is done: the window closes without asking it again.
  void answered();
  bool waiting() const { return state_ == State::Waiting; }

 private:
  enum class State { Open, Waiting, Released };
  void release();

  Hooks hooks_;
  State state_ = State::Open;
};

}  // namespace ambrel
