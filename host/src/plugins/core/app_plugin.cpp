#include "framework/host_config.h"
#include "plugins/core/core_plugins.h"

namespace ambrel::plugins {

Plugin makeAppPlugin(AppContext& app) {
  const HostConfig& config = app.config();
  auto answer = [](Json value) { return [value](Request request) { request.resolver.resolve(value); }; };
  Plugin plugin;
  plugin.name = "app";
  plugin.commands = {
      {"version", answer(config.version)},
      {"name", answer(config.productName)},
      {"identifier", answer(config.identifier)},
      // Not an installed package of a known kind.
      {"bundle_type", answer(nullptr)},
      {"framework_version", answer(kFrameworkVersion)},
      {"supports_multiple_windows", answer(false)},
  };
  return plugin;
}

std::vector<Plugin> makeCorePlugins(AppContext& app, EventHub& hub) {
  std::vector<Plugin> plugins;
  plugins.push_back(makeAppPlugin(app));
  plugins.push_back(makeEventPlugin(app, hub));
  plugins.push_back(makePathPlugin(app));
  plugins.push_back(makeResourcesPlugin(app));
  return plugins;
}

}  // namespace ambrel::plugins
