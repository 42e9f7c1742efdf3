#pragma once
#include <string>

#include "framework/plugin.h"

namespace ambrel::plugins {

// The refusal of a target outside the `open` scope.
std::string shellScopeRefusal(const std::string& target);

// "shell": `open {path}` within the open scope; its page script hands links with
// target "_blank" to `open`.
Plugin makeShellPlugin(AppContext& app);

// The page script of the shell plugin.
const std::string& shellPageScript();

}  // namespace ambrel::plugins
