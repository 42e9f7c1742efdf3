#include "plugins/dialog/dialog_plugin.h"

#include <cstdlib>
#include <fstream>
#include <optional>

#include "framework/host_config.h"
#include "plugins/dialog/dialog_options.h"

namespace ambrel::plugins {
namespace {

Json argsOf(const Request& r) {
  const Json* a = std::get_if<Json>(&r.payload);
  return a && a->is_object() ? *a : Json::object();
}

// The scripted answer of a test build, when one is configured.
std::optional<Json> scriptedAnswer(const AppContext& app, const char* command) {
  if (!app.config().allowAutomation) return std::nullopt;
  const char* file = std::getenv("AMBREL_TEST_DIALOG_ANSWERS");
  if (!file || !*file) return std::nullopt;
  std::ifstream in(file);
  const Json answers = Json::parse(in, nullptr, false);
  if (answers.is_discarded() || !answers.is_object() || !answers.contains(command)) return std::nullopt;
  return answers[command];
}

}  // namespace

Plugin makeDialogPlugin(AppContext& app) {
  Plugin plugin{"dialog", {}, {}, {}};
  plugin.commands.push_back({"open", [&app](Request request) {
    if (auto scripted = scriptedAnswer(app, "open")) return request.resolver.resolve(*scripted);
    const auto options = dialog::readOpenOptions(argsOf(request));
    platform::showOpenDialog(options, [options, resolver = request.resolver](std::vector<std::string> paths) {
      resolver.resolve(dialog::openAnswer(options, paths));
    });
  }});
  plugin.commands.push_back({"save", [&app](Request request) {
    if (auto scripted = scriptedAnswer(app, "save")) return request.resolver.resolve(*scripted);
    platform::showSaveDialog(dialog::readSaveOptions(argsOf(request)),
                             [resolver = request.resolver](std::optional<std::string> path) {
                               resolver.resolve(path ? Json(*path) : Json(nullptr));
                             });
  }});
  plugin.commands.push_back({"message", [&app](Request request) {
    if (auto scripted = scriptedAnswer(app, "message")) return request.resolver.resolve(nullptr);
    platform::showMessageDialog(dialog::readMessageOptions(argsOf(request)),
                                [resolver = request.resolver] { resolver.resolve(nullptr); });
  }});
  return plugin;
}

}  // namespace ambrel::plugins
