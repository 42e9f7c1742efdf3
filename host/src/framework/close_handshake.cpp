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
      hooks_.after(kCloseGrace, [this] {
        if (state_ != State::Waiting) return;
        state_ = State::Released;
        hooks_.close();
      });
      return false;
    case State::Waiting:  // the page's answer
      state_ = State::Released;
      return true;
    case State::Released:
      return true;
  }
  return true;
}

}  // namespace ambrel
