/*
 * Each resolver holds a shared_ptr to the Capture's State, so an answer delivered from any thread
 * lands there even after the handing-out Capture is gone.
 */
#include "testing/reply.h"

#include <utility>

namespace ambrel::testing {

std::string Reply::describe() const {
  if (const Json* value = std::get_if<Json>(&answer)) return value->dump();
  // A Bytes answer is described only by its size.
  return std::to_string(std::get<Bytes>(answer).size()) + " bytes";
}

Capture::Capture() : state_(std::make_shared<State>()) {}

Resolver Capture::resolver() const {
  return Resolver([state = state_](bool ok, Answer answer) {
    std::lock_guard lock(state->mutex);
    // A later completion overwrites an earlier reply.
    state->reply = Reply{ok, std::move(answer)};
    state->done.notify_all();
  });
}

std::optional<Reply> Capture::wait(std::chrono::milliseconds bound) const {
  std::unique_lock lock(state_->mutex);
  // A reply that is already present returns at once. On timeout the reply is still nullopt, which
  // callers read as no answer.
  state_->done.wait_for(lock, bound, [&] { return state_->reply.has_value(); });
  return state_->reply;
}

std::optional<Reply> Capture::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->reply;
}

}  // namespace ambrel::testing
