#pragma once
#include "framework/plugin.h"

namespace ambrel::plugins {

Plugin makeFsPlugin(AppContext& app);

}  // namespace ambrel::plugins
