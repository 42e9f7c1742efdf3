#include "testing/plugin_harness.h"

#include <chrono>
#include <stdexcept>

namespace ambrel::testing {

// Throws when no answer arrives within two minutes.
Reply PendingReply::wait() const {
  const auto reply = capture_.wait(std::chrono::minutes(2));
  if (!reply) throw std::runtime_error("no answer");
  return *reply;
}

PendingReply sendCommand(const Plugin& plugin, const std::string& command, Payload payload) {
  PendingReply pending;
  for (const auto& entry : plugin.commands) {
    if (entry.name == command) {
      // The handler may resolve at once or later on another thread; the returned copy shares its
      // Capture state with this resolver, so the answer still reaches it.
      entry.handler(Request{"plugin:" + plugin.name + "|" + command, std::move(payload), pending.resolver()});
      return pending;
    }
  }
  // Only the first entry with a matching name runs; an unknown name throws before any handler is
  // called.
  throw std::runtime_error("no command " + command);
}

Reply callCommand(const Plugin& plugin, const std::string& command, Payload payload) {
  return sendCommand(plugin, command, std::move(payload)).wait();
}

}  // namespace ambrel::testing
