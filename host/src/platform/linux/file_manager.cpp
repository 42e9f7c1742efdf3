#include "platform/file_manager.h"

#include <gio/gio.h>

#include <filesystem>
#include <system_error>

#include "platform/open_path.h"

namespace ambrel::platform {
namespace {

constexpr int kShowItemsTimeoutMs = 5000;

// A connection of its own per request: a failed attempt is not remembered, and
// nothing stays open between reveals.
GDBusConnection* sessionBus() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return bus;
}

bool showItems(const std::string& uri) {
  GDBusConnection* bus = sessionBus();
  if (!bus) return false;
  GError* error = nullptr;
  const gchar* uris[] = {uri.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr,
      &error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

// The folder that holds `path`, or its nearest existing ancestor.
std::string containingFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) folder = "/";
  if (folder.has_filename()) folder = folder.parent_path();
  while (!std::filesystem::is_directory(folder, ec) && folder != folder.root_path()) folder = folder.parent_path();
  return folder.empty() ? "/" : folder.string();
}

}  // namespace

std::optional<std::string> revealInFileManager(const std::string& path) {
  if (showItems(fileUriForPath(path))) return std::nullopt;
  return openPath(containingFolder(path));
}

}  // namespace ambrel::platform
