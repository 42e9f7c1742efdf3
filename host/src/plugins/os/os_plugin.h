#pragma once
#include "framework/plugin.h"

namespace ambrel::plugins {

Plugin makeOsPlugin(AppContext& app);

}  // namespace ambrel::plugins
