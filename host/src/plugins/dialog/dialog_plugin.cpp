/*
 * Builds the "dialog" plugin's open, save and message commands. Each handler first looks for a
 * scripted answer and otherwise shows the platform dialog, resolving the request later from its
 * callback; the callbacks copy the resolver but capture the app context by reference. Every path
 * picked, scripted or real, is granted to the app's file scope before the page receives it.
 */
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
  // A non-object payload reads as no options at all, so the dialog opens with defaults.
  return a && a->is_object() ? *a : Json::object();
}

// The scripted answer of a test build, when one is configured.
std::optional<Json> scriptedAnswer(const AppContext& app, const char* command) {
  // Needs both allowAutomation in the configuration and a non-empty AMBREL_TEST_DIALOG_ANSWERS.
  if (!app.config().allowAutomation) return std::nullopt;
  const char* file = std::getenv("AMBREL_TEST_DIALOG_ANSWERS");
  if (!file || !*file) return std::nullopt;
  std::ifstream in(file);
  // Parsing does not throw: an unreadable file or malformed JSON is discarded and the real dialog
  // is shown. The file is read again on every command.
  const Json answers = Json::parse(in, nullptr, false);
  if (answers.is_discarded() || !answers.is_object() || !answers.contains(command)) return std::nullopt;
  return answers[command];
}

// What the user picked becomes reachable for the page, with the folders of the files.
const Json& granted(AppContext& app, const Json& answer) {
  // A null answer from a cancelled dialog grants nothing, and non-string elements of a list are
  // skipped.
  if (answer.is_string()) app.fileScope().grantPicked(answer.get<std::string>());
  if (answer.is_array())
    for (const Json& path : answer)
      if (path.is_string()) app.fileScope().grantPicked(path.get<std::string>());
  return answer;
}

}  // namespace

Plugin makeDialogPlugin(AppContext& app) {
  Plugin plugin{"dialog", {}, {}, {}, {}};
  plugin.commands.push_back({"open", [&app](Request request) {
    if (auto scripted = scriptedAnswer(app, "open")) return request.resolver.resolve(granted(app, *scripted));
    const auto options = dialog::readOpenOptions(argsOf(request));
    // options is copied into the callback because openAnswer still needs multiple after this
    // handler has returned.
    platform::showOpenDialog(options, [&app, options, resolver = request.resolver](std::vector<std::string> paths) {
      resolver.resolve(granted(app, dialog::openAnswer(options, paths)));
    });
  }});
  plugin.commands.push_back({"save", [&app](Request request) {
    if (auto scripted = scriptedAnswer(app, "save")) return request.resolver.resolve(granted(app, *scripted));
    platform::showSaveDialog(dialog::readSaveOptions(argsOf(request)),
                             [&app, resolver = request.resolver](std::optional<std::string> path) {
                               resolver.resolve(granted(app, path ? Json(*path) : Json(nullptr)));
                             });
  }});
  plugin.commands.push_back({"message", [&app](Request request) {
    // The scripted value for message only has to exist; its content is ignored and null is
    // answered.
    if (auto scripted = scriptedAnswer(app, "message")) return request.resolver.resolve(nullptr);
    platform::showMessageDialog(dialog::readMessageOptions(argsOf(request)),
                                [resolver = request.resolver] { resolver.resolve(nullptr); });
  }});
  return plugin;
}

}  // namespace ambrel::plugins
