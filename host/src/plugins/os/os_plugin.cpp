/*
 * Builds the "os" plugin. System facts are read once when the plugin is made and served as fixed
 * answers, while locale and hostname are looked up anew on every call. The same facts also go into
 * a page script that defines a frozen global.
 */
#include "plugins/os/os_plugin.h"

#include <functional>

namespace ambrel::plugins {

std::string osPageScript(const OsInfo& info) {
  const Json facts = {{"eol", info.eol},         {"os_type", info.osType}, {"platform", info.platform},
                      {"family", info.family},   {"version", info.version}, {"arch", info.arch},
                      {"exe_extension", info.exeExtension}};
  return "Object.defineProperty(window, \"__AMBREL_OS__\", {value: Object.freeze(" +
         facts.dump(-1, ' ', true, Json::error_handler_t::replace) + "), enumerable: false, writable: false});";
}

Plugin makeOsPlugin(AppContext&) {
  const OsInfo info = currentOsInfo();
  auto answer = [](std::function<Json()> value) {
    return [value = std::move(value)](Request request) { request.resolver.resolve(value()); };
  };
  // Each fixed handler keeps its own copy of the string.
  auto fixed = [&answer](std::string value) { return answer([value] { return Json(value); }); };
  Plugin plugin;
  plugin.name = "os";
  plugin.commands = {
      {"platform", fixed(info.platform)},
      {"family", fixed(info.family)},
      {"os_type", fixed(info.osType)},
      {"arch", fixed(info.arch)},
      {"version", fixed(info.version)},
      {"exe_extension", fixed(info.exeExtension)},
      {"locale", answer([] {
         const auto locale = currentLocale();
         return locale ? Json(*locale) : Json(nullptr);
       })},
      {"hostname", answer([] { return Json(hostName()); })},
  };
  plugin.pageScript = osPageScript(info);
  return plugin;
}

}  // namespace ambrel::plugins
