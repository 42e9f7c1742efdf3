#pragma once
// One SQLite connection with its own worker thread. Jobs run one at a time in
// the order they were posted; the first job opens the file (creating its folder
// when missing), the last closes it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <sqlite3.h>

namespace ambrel::plugins::sql {

inline constexpr const char* kNotAuthorized = "not authorized";

class SqlConnection final {
 public:
  // `db` is null when the open failed; `openError` then says why.
  using Job = std::function<void(sqlite3* db, const std::string& openError)>;

  explicit SqlConnection(std::filesystem::path file);
  ~SqlConnection();  // runs what is queued, closes the database, joins the worker

  SqlConnection(const SqlConnection&) = delete;
  SqlConnection& operator=(const SqlConnection&) = delete;

  // Runs `job` on the worker after every job posted before it. Jobs posted after
  // close() are run with a null database and the text "database closed".
  void post(Job job);
  // No more jobs are taken; the worker finishes the queue and closes the file.
  void close();
  // At the exit: no more jobs are taken, queued ones are dropped unrun and the
  // running statement is interrupted; never waits.
  void abandon();
  // Waits until `deadline` for the worker to end and joins it; a worker still
  // busy then is left to the end of the process. True when it ended.
  bool finish(std::chrono::steady_clock::time_point deadline);

 private:
  // Shared with the worker, so that a job may drop the last owner.
  struct Queue;
  std::shared_ptr<Queue> queue_;
  std::thread worker_;
};

}  // namespace ambrel::plugins::sql
