#pragma once
// Every bridge request goes through the router: plugin commands are checked
// against the capability "default" and routed to their plugin's table; other
// names go to the host's own commands.

#include <string>
#include <vector>

#include "framework/plugin.h"

namespace ambrel {

// Rejection texts of the router (the page may show them).
std::string notAllowedText(const std::string& what);        // "{what} not allowed"
std::string notSupportedText(const std::string& plugin, const std::string& command);  // "{plugin}.{command} not supported"
std::string pluginNotFoundText(const std::string& plugin);  // "plugin {plugin} not found"

class Router final {
 public:
  Router(AppContext& app, std::vector<Plugin> plugins);
  // Capability check, plugin routing, own commands, not found. Main loop.
  void dispatch(Request request);
  const std::vector<Plugin>& plugins() const;

 private:
  AppContext& app_;
  std::vector<Plugin> plugins_;
};

}  // namespace ambrel
