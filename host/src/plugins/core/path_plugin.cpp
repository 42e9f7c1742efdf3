#include <glib.h>

#include <filesystem>
#include <system_error>

#include "plugins/core/core_plugins.h"
#include "plugins/core/path_ops.h"
#include "plugins/core/plugin_args.h"

namespace ambrel::plugins {
namespace {

std::string currentDir() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? "/" : cwd.string();
}

std::string special(GUserDirectory which) {
  const gchar* dir = g_get_user_special_dir(which);
  return dir ? dir : "";
}

// The folder named by `directory`, or "" for an unknown name.
std::string baseDirectory(AppContext& app, const std::string& directory) {
  // The app's own folders are the page's.
  const AppFolders folders = app.folders();
  const std::string pageData = folders.pageData.string();
  if (directory == "appConfig" || directory == "appData" || directory == "appLocalData") return pageData;
  if (directory == "appCache") return folders.pageCache.string();
  if (directory == "appLog") return pageData + "/logs";
  if (directory == "config") return g_get_user_config_dir();
  if (directory == "data" || directory == "localData") return g_get_user_data_dir();
  if (directory == "cache") return g_get_user_cache_dir();
  if (directory == "home") return g_get_home_dir();
  if (directory == "temp") return g_get_tmp_dir();
  if (directory == "desktop") return special(G_USER_DIRECTORY_DESKTOP);
  if (directory == "document") return special(G_USER_DIRECTORY_DOCUMENTS);
  if (directory == "download") return special(G_USER_DIRECTORY_DOWNLOAD);
  if (directory == "picture") return special(G_USER_DIRECTORY_PICTURES);
  if (directory == "audio") return special(G_USER_DIRECTORY_MUSIC);
  if (directory == "video") return special(G_USER_DIRECTORY_VIDEOS);
  return "";
}

template <typename Fn>
CommandHandler onPath(const char* command, Fn fn) {
  return [command, fn](Request request) {
    const auto path = stringArg(request, command, "path");
    if (path) fn(request, *path);
  };
}

template <typename Fn>
CommandHandler onPaths(const char* command, Fn fn) {
  return [command, fn](Request request) {
    const auto paths = stringListArg(request, command, "paths");
    if (paths) fn(request, *paths);
  };
}

}  // namespace

Plugin makePathPlugin(AppContext& app) {
  Plugin plugin;
  plugin.name = "path";
  plugin.commands = {
      {"basename", onPath("basename",
                          [](const Request& r, const std::string& path) {
                            const auto name = path_ops::basename(path, optionalStringArg(r, "ext").value_or(""));
                            if (name) r.resolver.resolve(*name);
                            else r.resolver.reject("Couldn't get the basename of " + path);
                          })},
      {"dirname", onPath("dirname",
                         [](const Request& r, const std::string& path) {
                           r.resolver.resolve(path_ops::dirname(path));
                         })},
      {"extname", onPath("extname",
                         [](const Request& r, const std::string& path) {
                           const auto ext = path_ops::extname(path);
                           if (ext) r.resolver.resolve(*ext);
                           else r.resolver.reject("Couldn't get the extension of " + path);
                         })},
      {"is_absolute", onPath("is_absolute",
                             [](const Request& r, const std::string& path) {
                               r.resolver.resolve(path_ops::isAbsolute(path));
                             })},
      {"normalize", onPath("normalize",
                           [](const Request& r, const std::string& path) {
                             r.resolver.resolve(path_ops::normalize(path));
                           })},
      {"join", onPaths("join",
                       [](const Request& r, const std::vector<std::string>& parts) {
                         r.resolver.resolve(path_ops::join(parts));
                       })},
      {"resolve", onPaths("resolve",
                          [](const Request& r, const std::vector<std::string>& parts) {
                            r.resolver.resolve(path_ops::resolve(parts, currentDir()));
                          })},
      {"resolve_directory",
       [&app](Request request) {
         const auto directory = stringArg(request, "resolve_directory", "directory");
         if (!directory) return;
         const std::string base = baseDirectory(app, *directory);
         if (base.empty()) {
           request.resolver.reject("unknown directory " + *directory);
           return;
         }
         const auto sub = optionalStringArg(request, "path");
         request.resolver.resolve(sub ? path_ops::join({base, *sub}) : path_ops::normalize(base));
       }},
  };
  return plugin;
}

}  // namespace ambrel::plugins
