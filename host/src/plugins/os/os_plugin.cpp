#include "plugins/os/os_plugin.h"

namespace ambrel::plugins {

Plugin makeOsPlugin(AppContext&) { return Plugin{"os", {}, {}, {}}; }

}  // namespace ambrel::plugins
