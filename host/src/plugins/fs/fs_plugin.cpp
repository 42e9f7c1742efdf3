#include "plugins/fs/fs_plugin.h"

namespace ambrel::plugins {

Plugin makeFsPlugin(AppContext&) { return Plugin{"fs", {}, {}, {}}; }

}  // namespace ambrel::plugins
