#pragma once
// The capability "default": the plugin commands the page of window "main" may
// call. Fixed at build time; a command it does not grant never reaches a plugin.

#include <optional>
#include <string>
#include <string_view>

namespace ambrel {

// "plugin:NAME|CMD" split into its parts.
struct PluginCommandName final {
  std::string plugin;
  std::string command;
};

class Capability final {
 public:
  // The one capability of this host.
  static const Capability& defaultCapability();

  const std::string& identifier() const { return identifier_; }
  const std::string& window() const { return window_; }

  bool grants(std::string_view window, std::string_view plugin, std::string_view command) const;

  // nullopt unless `name` is "plugin:" + non-empty plugin + "|" + non-empty command.
  static std::optional<PluginCommandName> parse(std::string_view name);

 private:
  Capability(std::string identifier, std::string window);
  std::string identifier_;
  std::string window_;
};

}  // namespace ambrel
