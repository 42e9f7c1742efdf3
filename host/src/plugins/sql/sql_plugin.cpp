/*
 * Registers the sql plugin's load, execute, select and close commands. A shared Databases table
 * maps each db name to its SqlConnection under a mutex. load resolves the name to a file and opens
 * or reuses a connection; execute and select post their statement runner to a connection that is
 * already loaded. close takes connections out of the table and releases them off the main loop. On
 * exit every connection is abandoned, and at shutdown each one is waited for until a deadline.
 */
#include "plugins/sql/sql_plugin.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/args.h"
#include "framework/tasks.h"
#include "plugins/sql/database_name.h"
#include "plugins/sql/sql_connection.h"
#include "plugins/sql/sql_statements.h"

namespace ambrel::plugins {
namespace {

using sql::SqlConnection;

std::string notLoaded(const std::string& db) { return "database " + db + " not loaded"; }

std::string tooManyDatabases() {
  return "too many databases open (at most " + std::to_string(sql::kMaxOpenDatabases) + "): close one first";
}

class Databases final {
 public:
  explicit Databases(AppContext& app) : app_(app) {}

  // The connection of `db`, started when it is not open yet; null when
  // kMaxOpenDatabases are open already.
  std::shared_ptr<SqlConnection> open(const std::string& db, const std::filesystem::path& file) {
    std::lock_guard lock(mutex_);
    // A name already in the table is reused even while its open job is still queued.
    if (const auto it = open_.find(db); it != open_.end()) return it->second;
    // The limit counts table entries, including connections whose open has not finished.
    if (open_.size() >= sql::kMaxOpenDatabases) return nullptr;
    return open_[db] = std::make_shared<SqlConnection>(file);
  }

  std::shared_ptr<SqlConnection> find(const std::string& db) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(db);
    return it == open_.end() ? nullptr : it->second;
  }

  // Drops `db` when it is still `connection` (a failed open is not kept).
  void forget(const std::string& db, const SqlConnection* connection) {
    // Declared before the lock, so a removed connection is destroyed only after the mutex is
    // released.
    std::shared_ptr<SqlConnection> dropped;
    std::lock_guard lock(mutex_);
    const auto it = open_.find(db);
    if (it != open_.end() && it->second.get() == connection) {
      dropped = std::move(it->second);
      open_.erase(it);
    }
  }

  // Takes `db` (or every database when empty) out of the table.
  std::vector<std::shared_ptr<SqlConnection>> take(const std::string& db) {
    std::vector<std::shared_ptr<SqlConnection>> taken;
    std::lock_guard lock(mutex_);
    for (auto it = open_.begin(); it != open_.end();) {
      // An empty db takes every connection.
      if (db.empty() || it->first == db) {
        taken.push_back(std::move(it->second));
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
    return taken;
  }

  AppContext& app() { return app_; }

 private:
  AppContext& app_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SqlConnection>> open_;
};

// `values` of execute/select: missing or null is no values.
const Json* valuesArg(const Request& request) {
  static const Json none = Json::array();
  const Json& args = std::get<Json>(request.payload);
  const auto it = args.find("values");
  if (it == args.end() || it->is_null()) return &none;
  if (it->is_array()) return &*it;
  std::string message = it->is_string() ? "invalid type: string " + it->dump() + ", expected a string"
                                         : invalidTypeMessage(*it);
  message.replace(message.rfind("a string"), std::string("a string").size(), "an array");
  request.resolver.reject("invalid args `values` for command `" + request.name + "`: " + message);
  return nullptr;
}

using Shared = std::shared_ptr<Databases>;

void load(const Shared& databases, Request request) {
  const auto args = decodeStringArgs(request, {"db"});
  if (!args) return;
  const std::string db = (*args)[0];
  const auto file = sql::resolveDatabasePath(databases->app().folders().databases, db);
  if (!file) return request.resolver.reject(sql::invalidDatabaseName(db));
  auto connection = databases->open(db, *file);
  if (!connection) return request.resolver.reject(tooManyDatabases());
  // The raw pointer is only compared in forget. It does not keep the connection alive the way a
  // shared_ptr would.
  connection->post([databases, db, connection = connection.get(), resolver = request.resolver](
                       sqlite3* handle, const std::string& openError) {
    // On success the reply is the db name as given.
    if (handle) return resolver.resolve(db);
    databases->forget(db, connection);  // first, so that a later load opens it again
    resolver.reject(openError);
  });
}

using Run = Json (*)(sqlite3*, const std::string&, const Json&);

// Looks up a connection that must already be loaded; no open happens here. It then posts run with
// its own copies of the query and values. SqlError and any other std::exception from run become
// rejections with their text.
void runQuery(const Shared& databases, Request request, Run run) {
  const auto args = decodeStringArgs(request, {"db", "query"});
  if (!args) return;
  const Json* values = valuesArg(request);
  if (!values) return;
  const auto connection = databases->find((*args)[0]);
  if (!connection) return request.resolver.reject(notLoaded((*args)[0]));
  connection->post([query = (*args)[1], values = *values, run, resolver = request.resolver](
                       sqlite3* handle, const std::string& openError) {
    if (!handle) return resolver.reject(openError);
    try {
      resolver.resolve(run(handle, query, values));
    } catch (const std::exception& error) {
      resolver.reject(error.what());
    }
  });
}

void close(const Shared& databases, Request request) {
  std::string db;
  // The payload may be absent or not an object; then db stays empty and every database is closed.
  if (const Json* args = std::get_if<Json>(&request.payload); args && args->is_object()) {
    const auto it = args->find("db");
    if (it != args->end() && !it->is_null()) {
      if (!it->is_string()) {
        return request.resolver.reject("invalid args `db` for command `" + request.name + "`: " +
                                       invalidTypeMessage(*it));
      }
      db = it->get<std::string>();
      // An empty string is refused so that it cannot mean every database.
      if (db.empty()) return request.resolver.reject(sql::kInvalidDatabaseName);
    }
  }
  auto taken = std::make_shared<std::vector<std::shared_ptr<SqlConnection>>>(databases->take(db));
  // Whether anything was taken is recorded here, before the vector is cleared.
  const bool closedAny = !taken->empty();
  // Closing waits for each worker's queue: off the main loop.
  auto finish = [taken, closedAny, resolver = request.resolver] {
    // Clearing drops the taken shared_ptrs. Each SqlConnection whose last owner this was runs its
    // destructor here, which drains its queue and joins its worker.
    taken->clear();
    resolver.resolve(closedAny);
  };
  tasks::spawnBlocking(finish, finish);
}

}  // namespace

Plugin makeSqlPlugin(AppContext& app) {
  // Its databases and every journal beside them are written by SQLite only.
  app.fileScope().reserveDatabaseFiles(app.folders().databases.string());
  auto databases = std::make_shared<Databases>(app);
  Plugin plugin;
  plugin.name = "sql";
  plugin.commands = {
      {"load", [databases](Request request) { load(databases, std::move(request)); }},
      {"execute",
       [databases](Request request) { runQuery(databases, std::move(request), sql::executeStatements); }},
      {"select", [databases](Request request) { runQuery(databases, std::move(request), sql::selectRows); }},
      {"close", [databases](Request request) { close(databases, std::move(request)); }},
  };
  // Closing the window during a long query: interrupt it at once and let the
  // exit go on; the workers are joined after the main loop, with a time limit.
  auto closing = std::make_shared<std::vector<std::shared_ptr<SqlConnection>>>();
  plugin.onExit = [databases, closing] {
    *closing = databases->take({});
    for (const auto& connection : *closing) connection->abandon();
  };
  plugin.onShutdown = [closing](std::chrono::steady_clock::time_point deadline) {
    bool allEnded = true;
    // finish is called before the &&, so every connection gets its finish even after one has
    // failed. If any worker is still running, the list is kept so its object is not destroyed and
    // joined.
    for (const auto& connection : *closing) allEnded = connection->finish(deadline) && allEnded;
    if (allEnded) closing->clear();
    return allEnded;
  };
  return plugin;
}

}  // namespace ambrel::plugins
