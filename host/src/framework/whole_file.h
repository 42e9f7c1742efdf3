#pragma once
// The host's one whole-file reader: regular files only, following symbolic
// links. The file is opened without blocking, so a FIFO or device named like a
// PDF is refused at once instead of holding a pool thread for ever.

#include <cstdint>
#include <string>

#include "framework/bridge.h"
#include "framework/file_scope.h"

namespace ambrel::files {

inline constexpr const char* kNotRegularFile = "not a regular file";

struct WholeFile final {
  Bytes bytes;
  int error = 0;            // errno of the failed open or read (EISDIR for a folder)
  bool notRegular = false;  // a FIFO, device or socket
  bool refused = false;     // outside the file scope (kPathNotAllowed)
  bool ok() const { return error == 0 && !notRegular && !refused; }
  // The system error text of the failure, or kNotRegularFile.
  std::string errorText() const;
};

WholeFile readWholeFile(const std::string& path);
// The same for a path the page named: what is opened must lie in `scope`.
WholeFile readPermittedFile(const FileScope& scope, const std::string& path);

// A regular file the page named, opened for reading within `scope` (checked on
// the opened descriptor), with its length then: what a reader that streams the
// file starts from. The descriptor blocks on reads and belongs to the caller;
// it is -1 when the file was refused or could not be opened.
struct RegularFile final {
  int fd = -1;
  std::uint64_t size = 0;
  int error = 0;
  bool notRegular = false;
  bool refused = false;  // outside the file scope (kPathNotAllowed)
  bool ok() const { return fd >= 0; }
  std::string errorText() const;
};

RegularFile openPermittedRegularFile(const FileScope& scope, const std::string& path);

// 0 when `path` names a regular file (following links); else EISDIR for a
// folder, -1 for another kind of file, or the errno of the failed query.
// `size` receives the file's length.
int statRegularFile(const std::string& path, std::uint64_t& size);
// The same for a path the page named; -2 when it lies outside `scope`.
int statPermittedFile(const FileScope& scope, const std::string& path, std::uint64_t& size);

}  // namespace ambrel::files
