#pragma once
// Process-wide table of resources the page holds by id (open files, ...).
// A plugin adds a resource with the function that releases it; the resources
// plugin's close releases it by id. Thread-safe.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace ambrel::plugins {

class ResourceTable final {
 public:
  static ResourceTable& shared();

  std::uint32_t add(std::function<void()> release);
  // False when no resource has that id.
  bool close(std::uint32_t rid);
  bool contains(std::uint32_t rid) const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t next_ = 1;
  std::map<std::uint32_t, std::function<void()>> resources_;
};

}  // namespace ambrel::plugins
