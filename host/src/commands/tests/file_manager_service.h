/*
 * Runs a private D-Bus session bus and a fake file manager on it so tests can see which items a
 * reveal asked to show. The constructor spawns dbus-daemon listening on a socket inside `dir` and
 * waits for that socket to appear. It then starts a thread that runs serve() on a GLib context of
 * its own, and blocks until serve() reports Serving or Failed. serve() connects to the bus,
 * exports ShowItems under the FileManager1 name and dispatches each call to onCall, which appends
 * the call's URIs to requests_ under mutex_. The destructor quits that loop, joins the thread and
 * terminates the daemon.
 */
#pragma once
// A private session bus (dbus-daemon on a socket of its own) with a stand-in
// file manager that records the items it was asked to show. Stopped and
// removed on destruction.

#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The spawned daemon is given the test process's own environment through this.
extern char** environ;

namespace ambrel::testing {

class FileManagerService final {
 public:
  // `answer` false: a file manager that takes requests and never answers them.
  explicit FileManagerService(const std::filesystem::path& dir, bool answer = true) : answer_(answer) {
    // The socket lives inside the caller's folder, so it is removed along with that folder.
    const std::string socket = (dir / "bus").string();
    address_ = "unix:path=" + socket;
    const std::string addressArg = "--address=" + address_;
    char* argv[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"), const_cast<char*>("--nofork"),
                    const_cast<char*>("--nopidfile"), const_cast<char*>(addressArg.c_str()), nullptr};
    // If the spawn fails, no context, loop or thread is created. running() then stays false and
    // the destructor has nothing to stop.
    if (posix_spawnp(&daemon_, "dbus-daemon", nullptr, nullptr, argv, environ) != 0) {
      daemon_ = -1;
      return;
    }
    // Polls for the socket at most 500 times, 10 ms apart, so about 5 seconds. If the socket never
    // appears, construction goes on anyway and the connect in serve() fails, which ends in Failed.
    for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    // The thread must start before the wait below, because only serve() moves state_ away from
    // Starting.
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    // If 30 seconds pass without a change, state_ stays Starting and running() reports false.
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return state_ != State::Starting; });
  }

  ~FileManagerService() {
    if (loop_) {
      // The quit is queued onto context_, the context the service thread's loop runs on. Once it
      // takes effect, g_main_loop_run in serve() returns and the join can complete.
      g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      }, loop_);
      thread_.join();
      g_main_loop_unref(loop_);
      g_main_context_unref(context_);
    }
    // daemon_ is positive only after a successful spawn, so a failed spawn never leads to kill on
    // -1.
    if (daemon_ > 0) {
      ::kill(daemon_, SIGTERM);
      ::waitpid(daemon_, nullptr, 0);
    }
  }

  // Reports true only once serve() has both registered the object and received a reply to its name
  // request.
  bool running() {
    std::lock_guard lock(mutex_);
    return state_ == State::Serving;
  }
  const std::string& address() const { return address_; }

  std::vector<std::vector<std::string>> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  enum class State { Starting, Serving, Failed };

  void serve() {
    // Making context_ this thread's default context means the connection and its method calls are
    // dispatched on this thread's loop rather than the test's.
    g_main_context_push_thread_default(context_);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    guint registration = 0;
    if (bus) {
      GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
          "<node><interface name='org.freedesktop.FileManager1'>"
          "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
          "</interface></node>",
          nullptr);
      // Only the method-call slot is filled, because the interface declares no properties. The
      // table is static so it outlives the registration.
      static const GDBusInterfaceVTable vtable = {&FileManagerService::onCall, nullptr, nullptr, {}};
      // The object is registered before the name is requested, so any call that arrives once the
      // name is owned finds a handler.
      registration = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[0],
                                                       &vtable, this, nullptr, nullptr);
      g_dbus_node_info_unref(node);
      // Blocks for up to 10000 ms. A null reply means the request failed or timed out.
      GVariant* reply = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
          g_variant_new("(su)", "org.freedesktop.FileManager1", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
          nullptr);
      if (reply) g_variant_unref(reply);
      // Serving requires both a successful registration and a reply to RequestName. Anything else
      // counts as Failed.
      setState(reply && registration ? State::Serving : State::Failed);
    } else {
      setState(State::Failed);
    }
    // Runs until the destructor queues the quit. Method calls reach onCall only while this loop is
    // running.
    g_main_loop_run(loop_);
    if (bus) {
      if (registration) g_dbus_connection_unregister_object(bus, registration);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
    }
    // Undoes the push made at the start, after the connection has been closed and released.
    g_main_context_pop_thread_default(context_);
  }

  void setState(State state) {
    std::lock_guard lock(mutex_);
    state_ = state;
    changed_.notify_all();
  }

  static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<FileManagerService*>(self);
    std::vector<std::string> uris;
    // A call to any other method still records an entry, but an empty one.
    if (g_strcmp0(method, "ShowItems") == 0) {
      GVariantIter* iter = nullptr;
      const gchar* startup = nullptr;
      g_variant_get(parameters, "(as&s)", &iter, &startup);
      const gchar* uri = nullptr;
      while (g_variant_iter_next(iter, "&s", &uri)) uris.emplace_back(uri);
      g_variant_iter_free(iter);
    }
    {
      std::lock_guard lock(service->mutex_);
      service->requests_.push_back(std::move(uris));
      if (!service->answer_) {
        // An extra reference keeps the invocation alive without a reply, so the caller goes on
        // waiting until its own timeout or fallback.
        service->unanswered_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
        return;
      }
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  bool answer_ = true;
  // Holds invocations kept unanswered when answer_ is false. Each one carries the reference taken
  // in onCall.
  std::vector<GDBusMethodInvocation*> unanswered_;
  std::string address_;
  // Stays -1 when dbus-daemon could not be started.
  pid_t daemon_ = -1;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_. serve() changes it once, from Starting to Serving or Failed, and changed_
  // announces that change.
  State state_ = State::Starting;
  // Guarded by mutex_. requests() returns a copy, so callers never hold the lock.
  std::vector<std::vector<std::string>> requests_;
};

}  // namespace ambrel::testing
