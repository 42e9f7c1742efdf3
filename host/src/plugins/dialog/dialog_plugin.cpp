#include "plugins/dialog/dialog_plugin.h"

namespace ambrel::plugins {

Plugin makeDialogPlugin(AppContext&) { return Plugin{"dialog", {}, {}, {}}; }

}  // namespace ambrel::plugins
