#include "app/file_scope_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "plugins/fs/atomic_file_writer.h"

namespace ambrel {
namespace {

// Every text of the first column of `query`; nothing when the query fails
// (a table of an older version may be missing).
void collect(sqlite3* db, const char* query, std::vector<std::string>& into) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) != SQLITE_OK) return;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    for (int column = 0; column < sqlite3_column_count(statement); ++column) {
      const auto* text = sqlite3_column_text(statement, column);
      if (text && text[0] == '/') into.emplace_back(reinterpret_cast<const char*>(text));
    }
  }
  sqlite3_finalize(statement);
}

}  // namespace

SessionPaths readSessionPaths(const std::filesystem::path& database) {
  SessionPaths paths;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(database, ec)) return paths;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(db);
    return paths;
  }
  sqlite3_busy_timeout(db, 2000);
  collect(db, "SELECT local_path, exported_path FROM session_files", paths.files);
  collect(db, "SELECT local_path FROM project_files", paths.files);
  collect(db, "SELECT value FROM app_state WHERE key = 'output_directory'", paths.folders);
  sqlite3_close_v2(db);
  return paths;
}

FileScopeStore::FileScopeStore(FileScope& scope, std::filesystem::path stateDir, std::filesystem::path appDir)
    : scope_(scope),
      stateDir_(std::move(stateDir)),
      appDir_(std::move(appDir)),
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

void FileScopeStore::takeOver() {
  const bool fromOlderFile = readGrants(scope_, legacyFile_);
  if (!fromOlderFile) {
    const SessionPaths paths = readSessionPaths(appDir_ / kSessionDatabaseFileName);
    for (const auto& file : paths.files) scope_.grantFolderOf(file);
    for (const auto& folder : paths.folders) scope_.grantFolder(folder);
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
