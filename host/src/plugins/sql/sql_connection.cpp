/*
 * Runs every SQLite job of one database on a dedicated worker thread. The constructor starts the
 * worker, which opens and guards the file, publishes the handle in the shared Queue for
 * interrupts, then takes jobs in FIFO order. The worker stops only once closing is set and the
 * queue is empty; it then closes the handle and signals ended. post, close, abandon and finish
 * change or wait on that shared state under its mutex. The Queue is shared with the worker, so it
 * outlives the SqlConnection object.
 */
#include "plugins/sql/sql_connection.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

#include "plugins/sql/database_guard.h"
#include "plugins/sql/own_files_vfs.h"
#include "plugins/sql/sql_statements.h"

namespace ambrel::plugins::sql {

// Every field is read and written only under mutex.
struct SqlConnection::Queue final {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable ended;
  std::deque<Job> jobs;
  bool closing = false;
  bool done = false;
  sqlite3* db = nullptr;  // while open, for sqlite3_interrupt from other threads
};

namespace {

inline constexpr const char* kDatabaseClosed = "database closed";

// Creates the folder and opens the file without following a link, through the own-files VFS, then
// applies guardDatabase. On any failure the handle is closed and null is returned, with the reason
// in error.
sqlite3* openDatabase(const std::filesystem::path& file, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    *error = "failed to create folder " + file.parent_path().string() + ": " + ec.message();
    return nullptr;
  }
  sqlite3* db = nullptr;
  // A link in the app folder could lead anywhere: the database must be the file itself.
  const int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                                 ownFilesVfs());
  if (rc != SQLITE_OK) {
    *error = db ? failureText(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return nullptr;
  }
  if (!guardDatabase(db, error)) {
    sqlite3_close_v2(db);
    return nullptr;
  }
  return db;
}

}  // namespace

// The file is opened on the worker, so the constructor never blocks. Every job receives the open
// result, and openError stays set for all of them after a failure.
SqlConnection::SqlConnection(std::filesystem::path file) : queue_(std::make_shared<Queue>()) {
  worker_ = std::thread([queue = queue_, file = std::move(file)] {
    std::string openError;
    sqlite3* db = openDatabase(file, &openError);
    {
      std::lock_guard lock(queue->mutex);
      queue->db = db;
    }
    for (;;) {
      Job job;
      {
        std::unique_lock lock(queue->mutex);
        queue->wake.wait(lock, [&] { return queue->closing || !queue->jobs.empty(); });
        // The loop breaks only when closing is set and no job is left, so close() still lets
        // queued jobs run.
        if (queue->jobs.empty()) break;
        job = std::move(queue->jobs.front());
        queue->jobs.pop_front();
      }
      // The job runs outside the lock so that post, close and abandon are not blocked by a long
      // statement.
      job(db, openError);
    }
    {
      std::lock_guard lock(queue->mutex);
      // The handle is cleared before it is closed so abandon never interrupts a closed handle.
      queue->db = nullptr;
    }
    sqlite3_close_v2(db);
    std::lock_guard lock(queue->mutex);
    queue->done = true;
    queue->ended.notify_all();
  });
}

SqlConnection::~SqlConnection() {
  close();
  if (!worker_.joinable()) return;
  // The last owner can be dropped inside a job, and a thread cannot join itself.
  if (worker_.get_id() == std::this_thread::get_id()) {
    worker_.detach();  // the worker finishes its queue on its own
  } else {
    worker_.join();
  }
}

void SqlConnection::abandon() {
  // Declared before the lock, so the dropped jobs are destroyed only after the mutex is released.
  std::deque<Job> dropped;
  std::lock_guard lock(queue_->mutex);
  queue_->closing = true;
  dropped.swap(queue_->jobs);
  if (queue_->db) sqlite3_interrupt(queue_->db);
  queue_->wake.notify_one();
}

bool SqlConnection::finish(std::chrono::steady_clock::time_point deadline) {
  if (!worker_.joinable()) return true;
  bool ended;
  {
    std::unique_lock lock(queue_->mutex);
    ended = queue_->ended.wait_until(lock, deadline, [&] { return queue_->done; });
  }
  // When finish is called on the worker thread itself, or the wait times out, the worker is
  // detached instead of joined.
  if (ended && worker_.get_id() != std::this_thread::get_id()) {
    worker_.join();
  } else {
    worker_.detach();
  }
  return ended;
}

void SqlConnection::post(Job job) {
  {
    std::lock_guard lock(queue_->mutex);
    if (!queue_->closing) {
      queue_->jobs.push_back(std::move(job));
      queue_->wake.notify_one();
      return;
    }
  }
  // After close, the job runs at once on the caller's thread, outside the lock.
  job(nullptr, kDatabaseClosed);
}

void SqlConnection::close() {
  std::lock_guard lock(queue_->mutex);
  queue_->closing = true;
  queue_->wake.notify_one();
}

}  // namespace ambrel::plugins::sql
