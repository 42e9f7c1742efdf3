#include "platform/file_manager.h"

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/open_path.h"

namespace ambrel::platform {
namespace {

using Done = std::function<void(std::optional<std::string>)>;

// The folder that holds `path`, or its nearest existing ancestor.
std::string containingFolder(const std::string& path) {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(path, ec).lexically_normal();
  if (ec) folder = "/";
  if (folder.has_filename()) folder = folder.parent_path();
  while (!std::filesystem::is_directory(folder, ec) && folder != folder.root_path()) folder = folder.parent_path();
  return folder.empty() ? "/" : folder.string();
}

// One reveal in flight. A connection of its own per request: a failed attempt
// is not remembered, and nothing stays open between reveals.
struct Reveal final {
  std::string path;
  Done done;
  GCancellable* cancel = g_cancellable_new();
  guint timer = 0;
  GDBusConnection* bus = nullptr;

  ~Reveal() {
    if (GSource* source = timer ? g_main_context_find_source_by_id(nullptr, timer) : nullptr) g_source_destroy(source);
    if (bus) {
      g_dbus_connection_close(bus, nullptr, nullptr, nullptr);
      g_object_unref(bus);
    }
    g_object_unref(cancel);
  }

  // The file manager did not take it: open the folder instead.
  void fallBack() { done(openPath(containingFolder(path))); }
};

void called(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply) {
    g_variant_unref(reply);
    reveal->done(std::nullopt);
    return;
  }
  reveal->fallBack();
}

void connected(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  reveal->bus = g_dbus_connection_new_for_address_finish(result, nullptr);
  if (!reveal->bus) return reveal->fallBack();
  const std::string uri = fileUriForPath(reveal->path);
  const gchar* uris[] = {uri.c_str(), nullptr};
  GDBusConnection* bus = reveal->bus;
  GCancellable* cancel = reveal->cancel;
  g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                         "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, cancel, called, reveal.release());
}

}  // namespace

void revealInFileManager(const std::string& path, Done done) {
  auto reveal = std::make_unique<Reveal>();
  reveal->path = path;
  reveal->done = std::move(done);
  // Only the bus address from the environment: looking one up otherwise may
  // start a bus daemon and wait for it.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return reveal->fallBack();
  // Connecting has no time-out of its own: cancel it when the answer is late.
  reveal->timer = g_timeout_add_full(
      G_PRIORITY_DEFAULT, kShowItemsTimeoutMs + 500,
      +[](gpointer cancel) -> gboolean {
        g_cancellable_cancel(static_cast<GCancellable*>(cancel));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(reveal->cancel), g_object_unref);
  GCancellable* cancel = reveal->cancel;
  g_dbus_connection_new_for_address(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, connected, reveal.release());
}

}  // namespace ambrel::platform
