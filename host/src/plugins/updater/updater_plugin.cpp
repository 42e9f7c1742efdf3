#include "plugins/updater/updater_plugin.h"

namespace ambrel::plugins {

Plugin makeUpdaterPlugin(AppContext&) { return Plugin{"updater", {}, {}, {}}; }

}  // namespace ambrel::plugins
