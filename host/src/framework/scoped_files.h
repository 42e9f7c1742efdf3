#pragma once
// Opening what the file scope permits, checked on what was actually opened:
// the real location of the descriptor (its /proc/self/fd link), never a name
// looked up again after the check. A link is followed only when what it
// leads to is permitted.

#include <sys/stat.h>

#include <optional>
#include <string>

#include "framework/file_scope.h"

namespace ambrel::files {

// An open descriptor, closed with the object.
class Descriptor final {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor();
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// The real path of an open descriptor.
std::optional<std::string> realPathOf(int fd);
EntryKind kindOf(const struct stat& info);

// A file opened for `access`: `fd` is valid when `error` is 0 and `refused` is
// false. `error` is the errno of the failed open.
struct OpenedFile final {
  Descriptor fd;
  struct stat info {};
  std::string realPath;
  int error = 0;
  bool refused = false;
};

// Opens `path` with `flags` (O_RDONLY, or O_PATH for a query), following
// links, and checks the real location of what was opened for `access`.
OpenedFile openPermitted(const FileScope& scope, const std::string& path, FileAccess access, int flags);

// The folder that holds an entry, opened (following links) and checked with
// the entry's name for `access`; the entry itself is looked at without
// following a link. `folder` is valid when `error` is 0 and `refused` false.
struct Place final {
  Descriptor folder;
  std::string folderPath;  // the folder's real path
  std::string leaf;        // the entry's name in it
  std::optional<struct stat> entry;  // nullopt when nothing is there
  int error = 0;
  bool refused = false;
  std::string realPath() const { return folderPath == "/" ? "/" + leaf : folderPath + "/" + leaf; }
  bool isLink() const { return entry && S_ISLNK(entry->st_mode); }
};

// `checkAs`, when given, is the kind the rules see instead of what is there.
Place openPlace(const FileScope& scope, const std::string& path, FileAccess access,
                std::optional<EntryKind> checkAs = std::nullopt);
// The same, but a link at the entry is followed (each step checked) to the
// place of the entry it finally names.
Place openPlaceFollowingLinks(const FileScope& scope, const std::string& path, FileAccess access);

}  // namespace ambrel::files
