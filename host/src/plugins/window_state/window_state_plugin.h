#pragma once
#include <memory>

#include "framework/plugin.h"
#include "plugins/window_state/window_state_store.h"

namespace ambrel::plugins {

// "window-state": no page commands; loads the store from the host's own folder now and
// saves it at exit. The window glue reports to and restores from `store`.
Plugin makeWindowStatePlugin(AppContext& app, std::shared_ptr<WindowStateStore> store);
// Same, with a store of its own (the glue can reach it through windowStateStore()).
Plugin makeWindowStatePlugin(AppContext& app);
// The store the last makeWindowStatePlugin(app) created; nullptr before.
std::shared_ptr<WindowStateStore> windowStateStore();

}  // namespace ambrel::plugins
