/*
 * Backs every copy of a Resolver with one shared State, so all copies complete the same call. An
 * atomic flag lets the first resolve, resolveBytes or reject through, and the State's destructor
 * rejects the call when the last copy goes unanswered.
 */
#include "framework/bridge.h"

#include <atomic>

namespace ambrel {

struct Resolver::State {
  Sink sink;
  std::atomic<bool> done{false};
  ~State() {
    if (!done.load() && sink) sink(false, Answer{Json(kNoAnswer)});
  }
};

Resolver::Resolver(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

namespace {
template <typename S>
void complete(const S& state, bool ok, Answer answer) {
  // A default-constructed Resolver has no State, so completing it does nothing.
  if (!state) return;
  bool expected = false;
  // Only the caller that flips done from false to true reaches the sink, even when threads race.
  if (!state->done.compare_exchange_strong(expected, true)) return;
  if (state->sink) state->sink(ok, std::move(answer));
}
}  // namespace

void Resolver::resolve(Json value) const { complete(state_, true, Answer{std::move(value)}); }
void Resolver::resolveBytes(Bytes bytes) const { complete(state_, true, Answer{std::move(bytes)}); }
void Resolver::reject(std::string text) const { complete(state_, false, Answer{Json(std::move(text))}); }
bool Resolver::answered() const { return state_ && state_->done.load(); }

}  // namespace ambrel
