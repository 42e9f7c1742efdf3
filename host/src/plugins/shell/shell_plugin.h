#pragma once
#include "framework/plugin.h"

namespace ambrel::plugins {

Plugin makeShellPlugin(AppContext& app);

}  // namespace ambrel::plugins
