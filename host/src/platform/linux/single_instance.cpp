#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace ambrel::platform {
namespace {

// The bus name of the instance for this lock file: the identifier and a digest
// of the path, so that starts with other homes on the same bus never meet.
std::string applicationId(const std::string& identifier, const std::filesystem::path& lockFile) {
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, lockFile.c_str(), -1);
  std::string id = identifier + ".h" + std::string(digest, 16);
  g_free(digest);
  return g_application_id_is_valid(id.c_str()) ? id : std::string();
}

// A session bus this process is told of. Without one GLib would try to start a
// bus for the display (X11 autolaunch), which can hold the start for ever.
bool sessionBusKnown() {
  if (const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const char* runtime = g_get_user_runtime_dir();
  gchar* socket = g_build_filename(runtime, "bus", nullptr);
  const bool there = g_file_test(socket, G_FILE_TEST_EXISTS) && !g_file_test(socket, G_FILE_TEST_IS_REGULAR);
  g_free(socket);
  return there;
}

// Registered on the session bus (when one is known and reachable): remote when
// another process owns the name. Null without a bus or a usable id.
GApplication* registerApplication(const std::string& id) {
  if (id.empty() || !sessionBusKnown()) return nullptr;
  GApplication* app = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (!g_application_register(app, nullptr, &error)) {
    std::fprintf(stderr, "[instance] not registered: %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
    g_object_unref(app);
    return nullptr;
  }
  return app;
}

class GioPrimaryInstance final : public PrimaryInstance {
 public:
  GioPrimaryInstance(int lockFd, GApplication* app) : lockFd_(lockFd), app_(app) {
    if (app_) g_signal_connect(app_, "activate", G_CALLBACK(onActivate), this);
  }
  ~GioPrimaryInstance() override {
    if (app_) {
      g_signal_handlers_disconnect_by_data(app_, this);
      g_object_unref(app_);
    }
    if (lockFd_ >= 0) ::close(lockFd_);
  }
  void onActivated(std::function<void()> fn) override { activated_ = std::move(fn); }

 private:
  static void onActivate(GApplication*, gpointer self) {
    auto* me = static_cast<GioPrimaryInstance*>(self);
    if (me->activated_) me->activated_();
  }

  int lockFd_;
  GApplication* app_;
  std::function<void()> activated_;
};

// Asks the instance that owns the name to come to the front.
void activateRunningInstance(const std::string& id) {
  GApplication* app = registerApplication(id);
  if (!app) return;
  if (g_application_get_is_remote(app)) {
    g_application_activate(app);
    // The call is queued on the connection: it must leave before this process does.
    if (GDBusConnection* bus = g_application_get_dbus_connection(app))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
  }
  g_object_unref(app);
}

}  // namespace

std::filesystem::path instanceLockFile(const std::filesystem::path& stateDir) {
  return stateDir.parent_path() / (stateDir.filename().string() + ".lock");
}

std::unique_ptr<PrimaryInstance> claimPrimaryInstance(const std::string& identifier,
                                                      const std::filesystem::path& lockFile) {
  const std::string id = applicationId(identifier, lockFile);
  std::error_code ec;
  std::filesystem::create_directories(lockFile.parent_path(), ec);
  // Close-on-exec: no web or helper process may keep the lock after this one ends.
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    std::fprintf(stderr, "[instance] no lock at %s: %s\n", lockFile.c_str(), std::strerror(errno));
    return std::make_unique<GioPrimaryInstance>(-1, registerApplication(id));
  }
  int locked;
  do locked = ::flock(fd, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  if (locked != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    activateRunningInstance(id);
    return nullptr;
  }
  if (locked != 0) std::fprintf(stderr, "[instance] no lock at %s: %s\n", lockFile.c_str(), std::strerror(errno));
  return std::make_unique<GioPrimaryInstance>(locked == 0 ? fd : (::close(fd), -1), registerApplication(id));
}

}  // namespace ambrel::platform
