/*
 * Moves one close through Open, Waiting and Released: the first request asks the page and starts a
 * timer, and answered() or the timer, whichever comes first, closes the window.
 */
#include "framework/close_handshake.h"

namespace ambrel {

bool CloseHandshake::mayClose() {
  switch (state_) {
    case State::Open:
      if (!hooks_.pageListens || !hooks_.pageListens()) {
        state_ = State::Released;
        return true;
      }
      state_ = State::Waiting;
      hooks_.tellPage();
      // The timer rechecks state, so it does nothing once answered() has released.
      hooks_.after(kCloseGrace, [this] {
        if (state_ == State::Waiting) release();
      });
      return false;
    case State::Waiting:  // the page is still finishing: this request waits with the first
      return false;
    case State::Released:
      return true;
  }
  return true;
}

void CloseHandshake::answered() {
  if (state_ != State::Released) release();
}

void CloseHandshake::release() {
  state_ = State::Released;
  hooks_.close();
}

}  // namespace ambrel
