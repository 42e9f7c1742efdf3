#include "plugins/sql/own_files_vfs.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace ambrel::plugins::sql {
namespace {

constexpr const char* kName = "ambrel-own-files";
sqlite3_vfs* base = nullptr;
sqlite3_vfs vfs;
std::mutex mutex;
std::set<std::string, std::less<>> databases;  // full paths of the databases opened through it

// The files SQLite keeps beside a database; of them only journals and WALs are
// ever looked for or removed, and a database itself never is.
constexpr const char* kSidecars[] = {"-journal", "-wal", "-shm"};
constexpr const char* kJournals[] = {"-journal", "-wal"};

// `path` is a database opened through the VFS followed by one of `suffixes`,
// or (with `orDatabase`) such a database itself.
template <std::size_t N>
bool isOwnFile(const char* path, const char* const (&suffixes)[N], bool orDatabase) {
  if (!path) return true;  // a temporary file, named by the VFS itself
  const std::string_view name(path);
  std::lock_guard lock(mutex);
  if (orDatabase && databases.count(name)) return true;
  for (std::string_view suffix : suffixes) {
    if (name.ends_with(suffix) && databases.count(name.substr(0, name.size() - suffix.size()))) return true;
  }
  return false;
}

int open(sqlite3_vfs*, const char* path, sqlite3_file* file, int flags, int* outFlags) {
  if ((flags & SQLITE_OPEN_MAIN_DB) && path) {
    std::lock_guard lock(mutex);
    databases.emplace(path);
  } else if ((flags & SQLITE_OPEN_SUPER_JOURNAL) || !isOwnFile(path, kSidecars, true)) {
    file->pMethods = nullptr;
    return SQLITE_CANTOPEN;
  }
  return base->xOpen(base, path, file, flags, outFlags);
}

int remove(sqlite3_vfs*, const char* path, int syncFolder) {
  if (!path || !isOwnFile(path, kJournals, false)) return SQLITE_IOERR_DELETE;
  return base->xDelete(base, path, syncFolder);
}

int access(sqlite3_vfs*, const char* path, int flags, int* result) {
  if (!path || !isOwnFile(path, kJournals, false)) {
    *result = 0;
    return SQLITE_OK;
  }
  return base->xAccess(base, path, flags, result);
}

// No shared library is ever loaded into the host through a database.
void* openLibrary(sqlite3_vfs*, const char*) { return nullptr; }

}  // namespace

const char* ownFilesVfs() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    base = sqlite3_vfs_find("unix");
    vfs = *base;
    vfs.zName = kName;
    vfs.pNext = nullptr;
    vfs.xOpen = open;
    vfs.xDelete = remove;
    vfs.xAccess = access;
    vfs.xDlOpen = openLibrary;
    sqlite3_vfs_register(&vfs, 0);
  });
  return kName;
}

}  // namespace ambrel::plugins::sql
