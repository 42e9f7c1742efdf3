#pragma once
// The file-system work behind plugin:fs, one call per command, within a file
// scope: each is checked on the folder or file it opened (see scoped_files.h),
// and a path the scope does not permit fails with kPathNotAllowed. Each throws
// FsError with the text the page receives; callers run them on the blocking
// pool. Outside the app's own folders no file is made executable.

#include <sys/types.h>

#include <optional>
#include <string>

#include "framework/bridge.h"
#include "framework/file_scope.h"

namespace ambrel::plugins::fs {

// `text` with each invalid UTF-8 sequence replaced by U+FFFD.
std::string validUtf8(const std::string& text);

// rename(2) that never replaces an existing entry: returns 0, or -1 with errno
// (EEXIST when `to` is taken). Where the file system lacks RENAME_NOREPLACE,
// a hard link plays its part for files.
int renameNoReplace(const char* from, const char* to);
// The same between entries of open folders.
int renameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to);

// True when anything (also a dangling symbolic link) is at `path`.
bool pathExists(const FileScope& scope, const std::string& path);

// Moves `from` to `to` unless `to` is taken; `to` naming the same file as
// `from` (a change of letter case on a case-insensitive file system) is a
// plain rename. Nothing moves into or out of the app's own folders.
void renamePath(const FileScope& scope, const std::string& from, const std::string& to);

void makeDirectory(const FileScope& scope, const std::string& path, bool recursive, std::optional<mode_t> mode);

struct WriteOptions final {
  bool append = false;     // add to the end instead of replacing
  bool create = true;      // false: the file must exist already
  bool createNew = false;  // the file must not exist yet
  std::optional<mode_t> mode;
};

// Appending writes into the file itself, so a file with a second hard link
// (the same content under another name, maybe outside the scope) is refused;
// a replacing write gives the name a new file and leaves other names alone.
void writeFile(const FileScope& scope, const std::string& path, const std::uint8_t* data, std::size_t size,
               const WriteOptions& options);

Bytes readFile(const FileScope& scope, const std::string& path);

// {isFile, isDirectory, isSymlink, size, mtime, atime, ctime, birthtime,
//  readonly, mode, uid, gid, dev, ino, nlink}; times in ms since the epoch.
Json statPath(const FileScope& scope, const std::string& path, bool followLinks);

// A folder's content is removed without following a link inside it.
void removePath(const FileScope& scope, const std::string& path, bool recursive);

// Copies the content (and permissions) of `from` to `to`, replacing `to` at
// once when it exists.
void copyFile(const FileScope& scope, const std::string& from, const std::string& to);

// [{name, isFile, isDirectory, isSymlink}] sorted by name; links not followed.
Json readDirectory(const FileScope& scope, const std::string& path);

}  // namespace ambrel::plugins::fs
