/*
 * Runs blocking jobs on one lazily created GLib thread pool of up to 64 threads, with a shared
 * count of running jobs kept under a mutex. spawnBlocking hands each job to the pool as an owned
 * raw pointer, which runJob takes back. shutDown marks the counters closed, so queued jobs are
 * dropped unrun and later ones fail at once, and then waits for the running count to reach zero.
 */
#include "framework/tasks.h"

#include <glib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace ambrel::tasks {
namespace {

struct Job final {
  std::function<void()> run;
  std::function<void()> onFailure;
};

struct Counters final {
  std::mutex mutex;
  std::condition_variable idle;
  bool closed = false;
  int running = 0;
};

Counters& counters() {
  static auto* instance = new Counters;  // outlives every worker
  return *instance;
}

void fail(const Job& job) {
  if (!job.onFailure) return;
  try {
    job.onFailure();
  } catch (...) {
  }
}

void runJob(gpointer data, gpointer) {
  std::unique_ptr<Job> job(static_cast<Job*>(data));
  Counters& c = counters();
  {
    std::lock_guard lock(c.mutex);
    if (c.closed) return;  // dropped at the exit: its request stays unanswered
    ++c.running;
  }
  try {
    job->run();
  } catch (...) {
    fail(*job);
  }
  job.reset();  // its captures go before the count does
  std::lock_guard lock(c.mutex);
  if (--c.running == 0) c.idle.notify_all();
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
  auto boxed = std::make_unique<Job>(Job{std::move(job), std::move(onFailure)});
  {
    std::lock_guard lock(counters().mutex);
    if (counters().closed) return fail(*boxed);
  }
  GThreadPool* p = pool();
  GError* error = nullptr;
  if (!p || !g_thread_pool_push(p, boxed.get(), &error)) {
    if (error) g_error_free(error);
    return fail(*boxed);
  }
  // Ownership passes to the pool only after a successful push; on a failure the unique_ptr still
  // frees the job.
  boxed.release();
}

bool shutDown(std::chrono::steady_clock::time_point deadline) {
  Counters& c = counters();
  std::unique_lock lock(c.mutex);
  c.closed = true;
  // Returns false if the deadline passes with jobs still running.
  return c.idle.wait_until(lock, deadline, [&] { return c.running == 0; });
}

}  // namespace ambrel::tasks
