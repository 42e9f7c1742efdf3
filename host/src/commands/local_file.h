#pragma once
// read_local_file and file_size: both run their file access on the blocking pool.

#include <string>

#include "framework/bridge.h"
#include "framework/file_scope.h"

namespace ambrel::commands {

inline constexpr const char* kReadFailedPrefix = "Failed to read file: ";
// "Failed to stat {path}: "
std::string statFailedPrefix(const std::string& path);
// What the system would say about a path with an embedded NUL (it cannot name a file).
inline constexpr const char* kNulInPath = "file name contained an unexpected NUL byte";

// Both refuse a path outside `scope` (kPathNotAllowed) and anything but a
// regular file.
// read_local_file {path} -> the file's bytes (a Uint8Array on the page).
void readLocalFile(Request request, const FileScope& scope);
// file_size {path} -> the length in bytes, following symbolic links.
void fileSize(Request request, const FileScope& scope);

}  // namespace ambrel::commands
