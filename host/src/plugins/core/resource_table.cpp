/*
 * Hands out ids from a counter under one mutex and maps each id to its release function. close
 * takes the entry out under the lock but runs the release after unlocking, so a release may call
 * back into the table, and each id is released at most once.
 */
#include "plugins/core/resource_table.h"

namespace ambrel::plugins {

ResourceTable& ResourceTable::shared() {
  static ResourceTable table;
  return table;
}

std::uint32_t ResourceTable::add(std::function<void()> release) {
  std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_++;
  resources_.emplace(rid, std::move(release));
  return rid;
}

bool ResourceTable::close(std::uint32_t rid) {
  std::function<void()> release;
  {
    std::lock_guard lock(mutex_);
    const auto it = resources_.find(rid);
    if (it == resources_.end()) return false;
    release = std::move(it->second);
    resources_.erase(it);
  }
  // An empty function stored by add is removed without being called.
  if (release) release();
  return true;
}

bool ResourceTable::contains(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  return resources_.count(rid) != 0;
}

}  // namespace ambrel::plugins
