#pragma once
#include "framework/plugin.h"

namespace ambrel::plugins {

Plugin makeProcessPlugin(AppContext& app);

}  // namespace ambrel::plugins
