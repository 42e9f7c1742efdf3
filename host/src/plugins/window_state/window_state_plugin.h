#pragma once
#include "framework/plugin.h"

namespace ambrel::plugins {

Plugin makeWindowStatePlugin(AppContext& app);

}  // namespace ambrel::plugins
