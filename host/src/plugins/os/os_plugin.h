#pragma once
#include <string>

#include "framework/plugin.h"
#include "plugins/os/os_info.h"

namespace ambrel::plugins {

// "os": platform, family, os_type, arch, version, locale, hostname, exe_extension.
Plugin makeOsPlugin(AppContext& app);

// Defines the frozen global `window.__AMBREL_OS__` {eol, os_type, platform,
// family, version, arch, exe_extension}.
std::string osPageScript(const OsInfo& info);

}  // namespace ambrel::plugins
