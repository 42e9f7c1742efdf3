#include "plugins/core/core_plugins.h"
#include "plugins/core/plugin_args.h"

namespace ambrel::plugins {
namespace {

inline constexpr const char* kEmptyEventName = "event name must not be empty";

std::optional<std::string> eventArg(const Request& request, const char* command) {
  auto event = stringArg(request, command, "event");
  if (event && event->empty()) {
    request.resolver.reject(kEmptyEventName);
    return std::nullopt;
  }
  return event;
}

}  // namespace

Plugin makeEventPlugin(AppContext& app, EventHub& hub) {
  auto emit = [&app](const char* command) {
    return [&app, command](Request request) {
      const auto event = eventArg(request, command);
      if (!event) return;
      app.emit(*event, valueArg(request, "payload"));
      request.resolver.resolve(nullptr);
    };
  };
  Plugin plugin;
  plugin.name = "event";
  plugin.commands = {
      {"listen",
       [&hub](Request request) {
         const auto event = eventArg(request, "listen");
         if (!event) return;
         request.resolver.resolve(hub.listen(*event));
       }},
      {"unlisten",
       [&hub](Request request) {
         const auto event = eventArg(request, "unlisten");
         if (!event) return;
         const auto id = unsignedArg(request, "unlisten", "id");
         if (!id) return;
         // Unknown ids are not an error: the page may unlisten twice.
         if (*id <= UINT32_MAX) hub.unlisten(*event, static_cast<std::uint32_t>(*id));
         request.resolver.resolve(nullptr);
       }},
      // One window only: emit_to reaches the same listeners as emit.
      {"emit", emit("emit")},
      {"emit_to", emit("emit_to")},
  };
  return plugin;
}

}  // namespace ambrel::plugins
