/*
 * Builds the "process" plugin. Its restart and exit commands resolve the request first, then queue
 * the action on the main thread through the app, which the handlers hold by reference.
 */
#include "plugins/process/process_plugin.h"

namespace ambrel::plugins {

Plugin makeProcessPlugin(AppContext& app) {
  Plugin plugin{"process", {}, {}, {}, {}};
  plugin.commands.push_back({"restart", [&app](Request request) {
    request.resolver.resolve(nullptr);
    app.runOnMain([&app] { app.restart(); });
  }});
  plugin.commands.push_back({"exit", [&app](Request request) {
    const Json* args = std::get_if<Json>(&request.payload);
    int code = 0;
    // The code stays 0 unless the payload is an object with an integer "code".
    if (args && args->is_object() && args->contains("code") && (*args)["code"].is_number_integer())
      code = (*args)["code"].get<int>();
    request.resolver.resolve(nullptr);
    app.runOnMain([&app, code] { app.exit(code); });
  }});
  return plugin;
}

}  // namespace ambrel::plugins
