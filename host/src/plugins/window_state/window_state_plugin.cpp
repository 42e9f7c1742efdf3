#include "plugins/window_state/window_state_plugin.h"

namespace ambrel::plugins {

Plugin makeWindowStatePlugin(AppContext&) { return Plugin{"window-state", {}, {}, {}}; }

}  // namespace ambrel::plugins
