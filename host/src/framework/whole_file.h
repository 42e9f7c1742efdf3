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

// The largest file a whole read takes. Its bytes cross to the page as one
// answer: the host holds them until WebKit has taken them, the web process
// holds them again as one array, and a caller that writes them back sends them
// once more. Larger files are refused before anything is read; what must
// handle them streams in the host instead (uploads, the local-file URL by
// ranges, plugin:fs|copy_file). At 1 GiB a read's copies in the host and in the
// web process stay within a desktop's memory; the app itself reads no drawing
// whole on the desktop (the viewer and File info read by ranges, Download PDF
// copies).
inline constexpr std::uint64_t kWholeReadLimitBytes = std::uint64_t{1} << 30;  // 1 GiB

// "file too large to read whole ({size} bytes, more than {kWholeReadLimitBytes})"
std::string tooLargeText(std::uint64_t size);

struct WholeFile final {
  Bytes bytes;
  int error = 0;            // errno of the failed open or read (EISDIR for a folder)
  bool notRegular = false;  // a FIFO, device or socket
  bool refused = false;     // outside the file scope (kPathNotAllowed)
  std::uint64_t tooLargeSize = 0;  // the file's size when above kWholeReadLimitBytes
  bool ok() const { return error == 0 && !notRegular && !refused && tooLargeSize == 0; }
  // The system error text of the failure, kNotRegularFile or tooLargeText().
  std::string errorText() const;
};

// The whole content of a file the page named: what is opened must lie in
// `scope`. The buffer is made once at the file's size; it grows only when the
// file grows while it is read.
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

// 0 when the path the page named is a regular file (following links) within
// `scope`; else -2 when it lies outside, EISDIR for a folder, -1 for another
// kind of file, or the errno of the failed query. `size` receives its length.
int statPermittedFile(const FileScope& scope, const std::string& path, std::uint64_t& size);

}  // namespace ambrel::files
