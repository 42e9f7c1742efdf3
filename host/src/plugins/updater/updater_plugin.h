#pragma once
#include "framework/plugin.h"

namespace ambrel::plugins {

Plugin makeUpdaterPlugin(AppContext& app);

}  // namespace ambrel::plugins
