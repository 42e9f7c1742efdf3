#pragma once
#include "framework/plugin.h"

namespace ambrel::plugins {

// Commands (plugin "process"): restart {} ends the application and starts the
// executable again; exit {code} ends it (the "default" capability does not grant it).
Plugin makeProcessPlugin(AppContext& app);

}  // namespace ambrel::plugins
