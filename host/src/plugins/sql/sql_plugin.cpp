#include "plugins/sql/sql_plugin.h"

namespace ambrel::plugins {

Plugin makeSqlPlugin(AppContext&) { return Plugin{"sql", {}, {}, {}}; }

}  // namespace ambrel::plugins
