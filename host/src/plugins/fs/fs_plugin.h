#pragma once
// plugin:fs — files anywhere on the machine. Every path is absolute; the work
// runs on the blocking pool.
//
//   exists          {path}                                   → bool (also a dangling link)
//   rename          {oldPath, newPath}                       → null; never replaces newPath
//   mkdir           {path, options?: {recursive, mode}}      → null
//   write_file      {path, data: Uint8Array | number[], options?: {append, create, createNew, mode}} → null
//   write_text_file {path, data: string, options?: as write_file}                                 → null
//   read_file       {path}                                   → Uint8Array
//   read_text_file  {path}                                   → string (invalid UTF-8 becomes U+FFFD)
//   stat / lstat    {path}  → {isFile, isDirectory, isSymlink, size, mtime, atime, ctime,
//                              birthtime: null, readonly, mode, uid, gid, dev, ino, nlink}
//                             (times in ms since the epoch; lstat does not follow a link)
//   remove          {path, options?: {recursive}}            → null
//   copy_file       {fromPath, toPath}                       → null; replaces toPath
//   read_dir        {path}   → [{name, isFile, isDirectory, isSymlink}] sorted by name
//
// Outside the app's own folders only regular PDF files are read, written,
// created and renamed, nothing is removed or listed, and no file is made
// executable (file_scope.h has the rules); each command checks again on the
// folder or file it opened.
//
// Writes (write_file without append, write_text_file, copy_file) replace the
// file at once: a temporary file beside it is flushed and renamed over it, so
// a failed write leaves the old content as it was. rename refuses an existing
// newPath with "failed to rename old path: A to new path: B: the new path
// already exists", except where newPath is the same file (a change of letter
// case on a case-insensitive file system). Other failures name the action,
// the path and the system's error, e.g. "failed to read file at path: /a.pdf:
// No such file or directory (os error 2)".

#include "framework/plugin.h"

namespace ambrel::plugins {

Plugin makeFsPlugin(AppContext& app);

}  // namespace ambrel::plugins
