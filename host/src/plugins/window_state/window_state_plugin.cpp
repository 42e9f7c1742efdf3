/*
 * Builds the "window-state" plugin around a WindowStateStore that is loaded from the host state
 * folder when the plugin is made and saved by its exit hook. The one-argument form also publishes
 * its store through a mutex-guarded global.
 */
#include "plugins/window_state/window_state_plugin.h"

#include <mutex>

#include "framework/host_config.h"

namespace ambrel::plugins {
namespace {

std::mutex storeMutex;
// Only the one-argument form writes this, and each such call replaces the previous store.
std::shared_ptr<WindowStateStore> lastStore;

}  // namespace

Plugin makeWindowStatePlugin(AppContext& app, std::shared_ptr<WindowStateStore> store) {
  store->load(app.folders().hostState);
  Plugin plugin;
  plugin.name = "window-state";
  // A failed write is ignored: the next run starts from the older file.
  plugin.onExit = [store] { (void)store->save(); };
  return plugin;
}

Plugin makeWindowStatePlugin(AppContext& app) {
  auto store = std::make_shared<WindowStateStore>(app.config().windowStateFlags);
  {
    std::lock_guard lock(storeMutex);
    // The store is published before the delegate's load runs; any report that arrives first is
    // wiped by load's clear.
    lastStore = store;
  }
  return makeWindowStatePlugin(app, store);
}

std::shared_ptr<WindowStateStore> windowStateStore() {
  std::lock_guard lock(storeMutex);
  return lastStore;
}

}  // namespace ambrel::plugins
