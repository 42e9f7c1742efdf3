#pragma once
#include "framework/plugin.h"

namespace ambrel::plugins {

Plugin makeDialogPlugin(AppContext& app);

}  // namespace ambrel::plugins
