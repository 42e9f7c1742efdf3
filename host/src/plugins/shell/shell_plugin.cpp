#include "plugins/shell/shell_plugin.h"

namespace ambrel::plugins {

Plugin makeShellPlugin(AppContext&) { return Plugin{"shell", {}, {}, {}}; }

}  // namespace ambrel::plugins
