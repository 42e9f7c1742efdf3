#include "plugins/process/process_plugin.h"

namespace ambrel::plugins {

Plugin makeProcessPlugin(AppContext&) { return Plugin{"process", {}, {}, {}}; }

}  // namespace ambrel::plugins
