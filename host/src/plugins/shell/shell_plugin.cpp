/*
 * Builds the "shell" plugin. Its open command checks the path argument and applies OpenScope. It
 * then opens local paths through the file scope and anything else as a URI, rejecting with a
 * message on each failure. The page script routes clicks on new-tab links to that command.
 */
#include "plugins/shell/shell_plugin.h"

#include <fcntl.h>

#include <memory>

#include "framework/host_config.h"
#include "framework/scoped_files.h"
#include "framework/system_error.h"
#include "plugins/shell/open_scope.h"
#include "platform/open_path.h"

namespace ambrel::plugins {
namespace {

constexpr const char* kOpenFailedPrefix = "failed to open: ";

void open(const OpenScope& scope, const FileScope& files, const Request& request) {
  const Json* args = std::get_if<Json>(&request.payload);
  if (!args || !args->is_object() || !args->contains("path") || !(*args)["path"].is_string()) {
    request.resolver.reject("invalid args `path` for command `open`: expected a string");
    return;
  }
  const std::string target = (*args)["path"].get<std::string>();
  if (!scope.allows(target)) {
    request.resolver.reject(shellScopeRefusal(target));
    return;
  }
  std::optional<std::string> error;
  if (OpenScope::isLocalPath(target)) {
    // A PDF file or a granted folder, checked on what was opened; its real path is handed over.
    const files::OpenedFile opened = files::openPermitted(files, target, FileAccess::Open, O_PATH);
    // A refusal by the file scope gives kPathNotAllowed, kept apart from an OS error while
    // opening.
    if (opened.refused) {
      request.resolver.reject(kPathNotAllowed);
      return;
    }
    // An OS error from opening becomes its text, and the platform open is skipped.
    error = opened.error ? std::optional<std::string>(osErrorText(opened.error)) : platform::openPath(opened.realPath);
  } else {
    error = platform::openUri(target);
  }
  if (error) {
    request.resolver.reject(kOpenFailedPrefix + *error);
    return;
  }
  request.resolver.resolve(nullptr);
}

}  // namespace

std::string shellScopeRefusal(const std::string& target) {
  return "shell open refused: " + target + " is outside the allowed scope";
}

const std::string& shellPageScript() {
  // The script walks up from the clicked node to the enclosing anchor. It acts only on links with
  // an href, target "_blank" and an http(s), mailto or tel URL, prevents navigation, invokes open
  // and discards any rejection. It installs on the body right away if the document is already
  // parsed, else on DOMContentLoaded.
  static const std::string script = R"JS((function () {
  function onClick(e) {
    var el = e.target;
    while (el && !(el.tagName && el.tagName.toLowerCase() === "a")) el = el.parentElement;
    if (!el) return;
    if (!el.getAttribute("href") || el.target !== "_blank") return;
    var href = el.href;
    if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
    e.preventDefault();
    window.__AMBREL__.invoke("plugin:shell|open", { path: href }).catch(function () {});
  }
  function install() { document.body.addEventListener("click", onClick); }
  if (document.readyState === "interactive" || document.readyState === "complete") install();
  else window.addEventListener("DOMContentLoaded", install);
})();)JS";
  return script;
}

Plugin makeShellPlugin(AppContext& app) {
  // The scope is built once from the config and shared by copies of the handler, while the file
  // scope is fetched from the app on each call.
  auto scope = std::make_shared<OpenScope>(app.config().makerDomain);
  Plugin plugin;
  plugin.name = "shell";
  plugin.commands = {{"open", [scope, &app](Request request) { open(*scope, app.fileScope(), request); }}};
  plugin.pageScript = shellPageScript();
  return plugin;
}

}  // namespace ambrel::plugins
