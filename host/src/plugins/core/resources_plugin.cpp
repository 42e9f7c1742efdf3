/*
 * Builds the "resources" plugin with one command, close, which reads the unsigned "rid" argument,
 * releases that entry of the shared ResourceTable and resolves null.
 */
#include "plugins/core/core_plugins.h"
#include "plugins/core/plugin_args.h"
#include "plugins/core/resource_table.h"

namespace ambrel::plugins {

Plugin makeResourcesPlugin(AppContext&) {
  Plugin plugin;
  plugin.name = "resources";
  plugin.commands = {{"close", [](Request request) {
                        const auto rid = unsignedArg(request, "close", "rid");
                        if (!rid) return;
                        // The range check comes before the narrowing cast, so 4294967297 is
                        // rejected rather than truncated to 1, which would close some other
                        // resource.
                        if (*rid > UINT32_MAX || !ResourceTable::shared().close(static_cast<std::uint32_t>(*rid))) {
                          request.resolver.reject("resource id " + std::to_string(*rid) + " is invalid");
                          return;
                        }
                        request.resolver.resolve(nullptr);
                      }}};
  return plugin;
}

}  // namespace ambrel::plugins
