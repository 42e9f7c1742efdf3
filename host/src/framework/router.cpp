/*
 * Implements the router's dispatch. A request is first rejected with whatever text
 * nulInPathArgument returns. Names without the "plugin:" prefix then go to the host's own command
 * handler, while plugin names are parsed, checked against the default capability and looked up by
 * plugin name and then by command name. Each refusal rejects the request's resolver with one of
 * the texts defined here, and each handler runs inside guarded, so a thrown exception becomes a
 * rejection instead of a promise left pending.
 */
#include "framework/router.h"

#include <algorithm>
#include <exception>

#include "commands/invoke_handler.h"
#include "framework/args.h"
#include "framework/capability.h"

namespace ambrel {

std::string notAllowedText(const std::string& what) { return what + " not allowed"; }
std::string notSupportedText(const std::string& plugin, const std::string& command) {
  return plugin + "." + command + " not supported";
}
std::string pluginNotFoundText(const std::string& plugin) { return "plugin " + plugin + " not found"; }

Router::Router(AppContext& app, std::vector<Plugin> plugins) : app_(app), plugins_(std::move(plugins)) {}

const std::vector<Plugin>& Router::plugins() const { return plugins_; }

namespace {

// A handler that throws must not leave the page's promise hanging.
template <typename Fn>
void guarded(const Resolver& resolver, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    resolver.reject(e.what());
  } catch (...) {
    resolver.reject("command failed");
  }
}

}  // namespace

void Router::dispatch(Request request) {
  if (const auto refused = nulInPathArgument(request)) {
    request.resolver.reject(*refused);
    return;
  }
  constexpr std::string_view kPrefix = "plugin:";
  if (!std::string_view(request.name).starts_with(kPrefix)) {
    // The resolver and the name are copied before the request is moved into invokeHandler, because
    // both are still needed afterwards to reject.
    const Resolver resolver = request.resolver;
    const std::string name = request.name;
    guarded(resolver, [&] {
      if (!commands::invokeHandler(std::move(request), app_)) resolver.reject(commandNotFound(name));
    });
    return;
  }

  const auto parsed = Capability::parse(request.name);
  // A prefixed name that Capability::parse cannot split is rejected as not allowed, with the whole
  // name as the text.
  if (!parsed) {
    request.resolver.reject(notAllowedText(request.name));
    return;
  }
  const Capability& capability = Capability::defaultCapability();
  if (!capability.grants(capability.window(), parsed->plugin, parsed->command)) {
    request.resolver.reject(notAllowedText(parsed->plugin + "." + parsed->command));
    return;
  }
  const auto plugin =
      std::find_if(plugins_.begin(), plugins_.end(), [&](const Plugin& p) { return p.name == parsed->plugin; });
  if (plugin == plugins_.end()) {
    request.resolver.reject(pluginNotFoundText(parsed->plugin));
    return;
  }
  const auto command = std::find_if(plugin->commands.begin(), plugin->commands.end(),
                                    [&](const PluginCommand& c) { return c.name == parsed->command; });
  // A listed command with an empty handler is answered like an unlisted one: for plugin sql and
  // command exec the text is "sql.exec not supported".
  if (command == plugin->commands.end() || !command->handler) {
    request.resolver.reject(notSupportedText(parsed->plugin, parsed->command));
    return;
  }
  const Resolver resolver = request.resolver;
  guarded(resolver, [&] { command->handler(std::move(request)); });
}

}  // namespace ambrel
