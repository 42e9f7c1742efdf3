/*
 * Keeps, under one mutex, each event name's listener ids in the order they were added, handing out
 * ids from one counter that only grows, and turns a payload into one window.dispatchEvent script
 * per listener.
 */
#include "framework/event_hub.h"

#include <algorithm>

namespace ambrel {

std::uint32_t EventHub::listen(const std::string& event) {
  std::lock_guard lock(mutex_);
  // The first call answers 1 and leaves 2 for the next; the counter is shared by all event names,
  // so an id names one listener.
  const std::uint32_t id = nextId_++;
  listeners_[event].push_back(id);
  return id;
}

bool EventHub::unlisten(const std::string& event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  const auto it = listeners_.find(event);
  if (it == listeners_.end()) return false;
  auto& ids = it->second;
  const auto found = std::find(ids.begin(), ids.end(), id);
  if (found == ids.end()) return false;
  ids.erase(found);
  // An event left with no ids is dropped, so the map never keeps an empty list.
  if (ids.empty()) listeners_.erase(it);
  return true;
}

void EventHub::clear() {
  std::lock_guard lock(mutex_);
  listeners_.clear();
}

std::vector<std::uint32_t> EventHub::listeners(const std::string& event) const {
  std::lock_guard lock(mutex_);
  const auto it = listeners_.find(event);
  return it == listeners_.end() ? std::vector<std::uint32_t>{} : it->second;
}

std::vector<std::string> EventHub::deliveryScripts(const std::string& event, const Json& payload) const {
  std::vector<std::string> scripts;
  // listeners() copies the ids under the lock, so scripts are built unlocked and a concurrent
  // listen or unlisten does not touch this delivery.
  for (const std::uint32_t id : listeners(event)) scripts.push_back(deliveryScript(event, id, payload));
  return scripts;
}

std::string EventHub::deliveryScript(const std::string& event, std::uint32_t id, const Json& payload) {
  const Json detail = {{"event", event}, {"id", id}, {"payload", payload}};
  // ensure_ascii keeps U+2028/U+2029 and invalid UTF-8 from breaking the script text.
  const std::string text = detail.dump(-1, ' ', true, Json::error_handler_t::replace);
  return std::string("window.dispatchEvent(new CustomEvent(\"") + kPageEventName + "\", {detail: " + text + "}));";
}

}  // namespace ambrel
