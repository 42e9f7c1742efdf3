#include "framework/tasks.h"

#include <glib.h>

#include <memory>
#include <mutex>

namespace ambrel::tasks {
namespace {

using Job = std::function<void()>;

void runJob(gpointer data, gpointer) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  (*job)();
}

GThreadPool* pool() {
  static GThreadPool* instance = [] {
    GError* error = nullptr;
    GThreadPool* p = g_thread_pool_new(runJob, nullptr, 64, FALSE, &error);
    if (error) g_error_free(error);
    return p;
  }();
  return instance;
}

}  // namespace

void spawnBlocking(std::function<void()> job, std::function<void()> onFailure) {
  GThreadPool* p = pool();
  auto* boxed = new Job(std::move(job));
  GError* error = nullptr;
  if (!p || !g_thread_pool_push(p, boxed, &error)) {
    if (error) g_error_free(error);
    delete boxed;
    if (onFailure) onFailure();
  }
}

}  // namespace ambrel::tasks
