#pragma once
// The file-system work behind plugin:fs, one call per command. Each throws
// FsError with the text the page receives; callers run them on the blocking
// pool.

#include <sys/types.h>

#include <optional>
#include <string>

#include "framework/bridge.h"

namespace ambrel::plugins::fs {

// `text` with each invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(const std::string& text);

// rename(2) that never replaces an existing entry: returns 0, or -1 with errno
// (EEXIST when `to` is taken). Where the file system lacks RENAME_NOREPLACE,
// a hard link plays its part for files.
int renameNoReplace(const char* from, const char* to);

// True when anything (also a dangling symbolic link) is at `path`.
bool pathExists(const std::string& path);

// Moves `from` to `to` unless `to` is taken; `to` naming the same file as
// `from` (a change of letter case on a case-insensitive file system) is a
// plain rename.
void renamePath(const std::string& from, const std::string& to);

void makeDirectory(const std::string& path, bool recursive, std::optional<mode_t> mode);

struct WriteOptions final {
  bool append = false;     // add to the end instead of replacing
  bool create = true;      // false: the file must exist already
  bool createNew = false;  // the file must not exist yet
  std::optional<mode_t> mode;
};

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size, const WriteOptions& options);

Bytes readFile(const std::string& path);

// {isFile, isDirectory, isSymlink, size, mtime, atime, ctime, birthtime,
//  readonly, mode, uid, gid, dev, ino, nlink}; times in ms since the epoch.
Json statPath(const std::string& path, bool followLinks);

void removePath(const std::string& path, bool recursive);

// Copies the content (and permissions) of `from` to `to`, replacing `to` at
// once when it exists.
void copyFile(const std::string& from, const std::string& to);

// [{name, isFile, isDirectory, isSymlink}] sorted by name; links not followed.
Json readDirectory(const std::string& path);

}  // namespace ambrel::plugins::fs
