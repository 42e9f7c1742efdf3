#include "platform/main_loop.h"

#include <gtk/gtk.h>

#include <memory>

namespace ambrel::platform {
namespace {

gboolean runQueued(gpointer data) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  (*fn)();
  return G_SOURCE_REMOVE;
}

}  // namespace

bool initToolkit() { return gtk_init_check(nullptr, nullptr); }

void runMainLoop() { gtk_main(); }

void quitMainLoop() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

void runOnMainLoop(std::function<void()> fn) {
  // Always queued, also on the main thread: the caller's reply goes out first.
  g_idle_add_full(G_PRIORITY_DEFAULT, runQueued, new std::function<void()>(std::move(fn)), nullptr);
}

void runOnMainLoopAfter(unsigned delayMs, std::function<void()> fn) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, delayMs, runQueued, new std::function<void()>(std::move(fn)), nullptr);
}

}  // namespace ambrel::platform
