#include "app/file_scope_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>

#include "plugins/fs/atomic_file_writer.h"
#include "plugins/sql/database_guard.h"
#include "plugins/sql/own_files_vfs.h"

namespace ambrel {
namespace {

// Page code may have written the session database (an endless view, a planted
// folder): it is read as the SQL plugin reads any database, read-only and
// within these limits; a read that fails or runs out grants nothing.
constexpr auto kSessionReadTime = std::chrono::seconds(2);
constexpr std::size_t kSessionReadRows = 200000;
constexpr int kSessionPathBytes = 4096;  // a longer value fails the read
constexpr std::size_t kSessionReadBytes = std::size_t{16} << 20;

struct SessionRead final {
  std::chrono::steady_clock::time_point deadline;
  std::size_t rows = 0;
  std::size_t bytes = 0;
};

int pastDeadline(void* data) {
  return std::chrono::steady_clock::now() > static_cast<SessionRead*>(data)->deadline ? 1 : 0;
}

// Every absolute path of the columns of `query` into `into`; true also when the
// query's table is missing (an older version's), false when the read failed
// or ran out.
bool collect(sqlite3* db, const char* query, SessionRead& read, std::vector<std::string>& into) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    return std::string_view(sqlite3_errmsg(db)).starts_with("no such table");
  }
  int rc;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    if (++read.rows > kSessionReadRows) break;
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      const auto* text = sqlite3_column_text(statement, column);
      read.bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
      if (text && text[0] == '/') into.emplace_back(reinterpret_cast<const char*>(text));
    }
    if (read.bytes > kSessionReadBytes) break;
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE;
}

}  // namespace

SessionPaths readSessionPaths(const std::filesystem::path& database) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(database, ec)) return {};
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW,
                      plugins::sql::ownFilesVfs()) != SQLITE_OK ||
      !plugins::sql::guardDatabase(db, &error)) {
    sqlite3_close_v2(db);
    return {};
  }
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kSessionPathBytes);
  SessionRead read{std::chrono::steady_clock::now() + kSessionReadTime};
  sqlite3_progress_handler(db, 1000, pastDeadline, &read);
  sqlite3_busy_timeout(db, 1000);
  SessionPaths paths;
  const bool complete = collect(db, "SELECT local_path, exported_path FROM session_files", read, paths.files) &&
                        collect(db, "SELECT local_path FROM project_files", read, paths.files) &&
                        collect(db, "SELECT value FROM app_state WHERE key = 'output_directory'", read, paths.folders);
  sqlite3_close_v2(db);
  if (!complete) {
    std::fprintf(stderr, "[scope] nothing taken over from %s: it could not be read whole\n", database.c_str());
    return {};
  }
  return paths;
}

FileScopeStore::FileScopeStore(FileScope& scope, std::filesystem::path stateDir, std::filesystem::path appDir,
                               std::filesystem::path home)
    : scope_(scope),
      stateDir_(std::move(stateDir)),
      appDir_(std::move(appDir)),
      home_(FileScope::normalize(home.string())),
      file_(stateDir_ / kFileScopeFileName),
      legacyFile_(appDir_ / kFileScopeFileName) {}

namespace {

// Adds the grants of the scope file at `file` (a regular file, not a link).
bool readGrants(FileScope& scope, const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  std::string text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    char buffer[64 * 1024];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  const auto stored = nlohmann::json::parse(text, nullptr, false);
  return !stored.is_discarded() && scope.fromJson(stored);
}

// Replaces `file` with the grants of `scope`. Throws on failure.
void writeGrants(const FileScope& scope, const std::filesystem::path& file) {
  const std::string text = scope.toJson().dump(2) + "\n";
  plugins::fs::AtomicFileWriter writer(file.string(), 0600);
  writer.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  writer.commit();
}

bool entryExists(const std::filesystem::path& path) {
  std::error_code ec;
  // An entry that cannot be looked up counts as there: no take-over on a guess.
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

}  // namespace

void FileScopeStore::load() {
  if (!entryExists(stateDir_)) return takeOver();
  if (!readGrants(scope_, file_)) std::fprintf(stderr, "[scope] no stored grants in %s\n", stateDir_.c_str());
}

bool FileScopeStore::tooBroad(const std::string& folder) const {
  const std::string normal = FileScope::normalize(folder);
  if (normal.empty() || normal == "/") return true;
  return home_.empty() || home_ == normal || home_.starts_with(normal + "/");
}

void FileScopeStore::takeOver() {
  // Both sources are the page's to write: neither grants the whole disk or
  // the home folder (a file grant is one PDF and stays).
  FileScope older;
  const bool fromOlderFile = readGrants(older, legacyFile_);
  if (fromOlderFile) {
    nlohmann::json stored = older.toJson();
    nlohmann::json folders = nlohmann::json::array();
    for (const auto& folder : stored["folders"])
      if (!tooBroad(folder.get<std::string>())) folders.push_back(folder);
    stored["folders"] = std::move(folders);
    scope_.fromJson(stored);
  } else {
    const SessionPaths paths = readSessionPaths(appDir_ / kSessionDatabaseFileName);
    for (const auto& file : paths.files)
      if (!tooBroad(std::filesystem::path(FileScope::normalize(file)).parent_path())) scope_.grantFolderOf(file);
    for (const auto& folder : paths.folders)
      if (!tooBroad(folder)) scope_.grantFolder(folder);
  }
  // Not stored: the next start takes over again, from the same sources.
  if (!createStateDir()) return;
  std::error_code ec;
  if (fromOlderFile) std::filesystem::remove(legacyFile_, ec);
}

bool FileScopeStore::createStateDir() {
  const std::filesystem::path parent = stateDir_.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  std::string staging = (parent / ("." + stateDir_.filename().string() + "-XXXXXX")).string();
  if (!::mkdtemp(staging.data())) {
    std::fprintf(stderr, "[scope] not stored: %s: %s\n", parent.c_str(), std::strerror(errno));
    return false;
  }
  try {
    writeGrants(scope_, std::filesystem::path(staging) / kFileScopeFileName);
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, stateDir_.c_str(), RENAME_NOREPLACE) != 0)
      throw std::system_error(errno, std::generic_category(), stateDir_.string());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[scope] not stored: %s\n", error.what());
    std::filesystem::remove_all(staging, ec);
    return false;
  }
  if (const int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  return true;
}

void FileScopeStore::save() {
  std::lock_guard lock(writing_);
  // Only when storing the take-over failed at the start.
  if (!entryExists(stateDir_)) {
    createStateDir();
    return;
  }
  try {
    ::chmod(stateDir_.c_str(), 0700);
    writeGrants(scope_, file_);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[scope] not stored: %s\n", error.what());
  }
}

}  // namespace ambrel
