// Every command a plugin of ours implements is one the capability grants, so
// none of them is dead code behind a refusal.
#include <gtest/gtest.h>

#include "testing/reply.h"
#include "testing/test_app.h"
#include "framework/capability.h"
#include "plugins/core/core_plugins.h"
#include "plugins/os/os_plugin.h"
#include "plugins/shell/shell_plugin.h"
#include "plugins/window_state/window_state_plugin.h"

namespace ambrel::plugins {
namespace {

TEST(PluginTables, EveryImplementedCommandIsGranted) {
  testing::TestApp app;
  EventHub hub;
  std::vector<Plugin> plugins = makeCorePlugins(app, hub);
  plugins.push_back(makeShellPlugin(app));
  plugins.push_back(makeOsPlugin(app));
  plugins.push_back(makeWindowStatePlugin(app, std::make_shared<WindowStateStore>()));
  const Capability& capability = Capability::defaultCapability();
  for (const Plugin& plugin : plugins) {
    for (const PluginCommand& command : plugin.commands) {
      EXPECT_TRUE(capability.grants("main", plugin.name, command.name)) << plugin.name << "|" << command.name;
      EXPECT_TRUE(command.handler) << plugin.name << "|" << command.name;
    }
  }
}

}  // namespace
}  // namespace ambrel::plugins
