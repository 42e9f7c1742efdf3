#pragma once
#include "framework/plugin.h"

namespace ambrel::plugins {

Plugin makeSqlPlugin(AppContext& app);

}  // namespace ambrel::plugins
