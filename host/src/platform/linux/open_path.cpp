#include "platform/open_path.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cerrno>

#include "framework/system_error.h"

namespace ambrel::platform {
namespace {

std::optional<std::string> launchDefault(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  std::string text = error ? error->message : "the system refused to open the item";
  g_clear_error(&error);
  return text;
}

}  // namespace

std::string fileUriForPath(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  std::string result = uri ? uri : "";
  g_free(uri);
  g_object_unref(file);
  return result;
}

std::optional<std::string> openPath(const std::string& path) {
  // The system's own error for an item that is not there or not reachable.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return osErrorText(errno);
  return launchDefault(fileUriForPath(path));
}

std::optional<std::string> openUri(const std::string& uri) { return launchDefault(uri); }

}  // namespace ambrel::platform
