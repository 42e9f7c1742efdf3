#pragma once
// The page's event listeners, per event name. `AppContext::emit` asks the hub
// for the scripts that deliver one event and runs each in the web view:
//   for (const auto& js : hub.deliveryScripts(event, payload)) webView.runScript(js);
// Thread-safe.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework/bridge.h"

namespace ambrel {

// The DOM event the page listens to for every delivered host event.
inline constexpr const char* kPageEventName = "ambrel:event";

class EventHub final {
 public:
  // Records a new listener of `event`; answers its id (from 1, never reused by this hub).
  std::uint32_t listen(const std::string& event);
  // False when no such listener was recorded.
  bool unlisten(const std::string& event, std::uint32_t id);
  // Drops every listener (the page reloaded).
  void clear();

  std::vector<std::uint32_t> listeners(const std::string& event) const;

  // One script per listener of `event`, each dispatching
  // CustomEvent("ambrel:event", {detail: {event, id, payload}}) on window.
  std::vector<std::string> deliveryScripts(const std::string& event, const Json& payload) const;

  static std::string deliveryScript(const std::string& event, std::uint32_t id, const Json& payload);

 private:
  mutable std::mutex mutex_;
  std::uint32_t nextId_ = 1;
  std::map<std::string, std::vector<std::uint32_t>> listeners_;
};

}  // namespace ambrel
