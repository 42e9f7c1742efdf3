/*
 * Opens files and folders only where the FileScope permits. The path is checked once before the
 * open, and again on the real path read back from /proc/self/fd, so the second check is made on
 * what the descriptor actually points to. openPermitted does this for a file. placeOf opens the
 * parent folder of an entry and checks that folder's real path joined with the entry's name, and
 * openPlaceFollowingLinks repeats placeOf along a chain of links. Descriptor owns each fd and
 * closes it when a result returns early.
 */
#include "framework/scoped_files.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace ambrel::files {
namespace {

// At most 16 links are followed before openPlaceFollowingLinks answers ELOOP.
constexpr int kMaxLinks = 16;

}  // namespace

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int Descriptor::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

std::optional<std::string> realPathOf(int fd) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  std::string path(buffer, static_cast<std::size_t>(n));
  // A removed file reads "/x (deleted)"; such a path is no place in any scope.
  if (path.front() != '/') return std::nullopt;
  return path;
}

EntryKind kindOf(const struct stat& info) {
  if (S_ISREG(info.st_mode)) return EntryKind::File;
  if (S_ISDIR(info.st_mode)) return EntryKind::Folder;
  return EntryKind::Other;
}

OpenedFile openPermitted(const FileScope& scope, const std::string& path, FileAccess access, int flags) {
  OpenedFile opened;
  if (!scope.permits(path, access)) {
    opened.refused = true;
    return opened;
  }
  // Without blocking: a FIFO or device must not hold the caller.
  const int extra = (flags & O_PATH) ? 0 : O_NONBLOCK | O_NOCTTY;
  Descriptor fd(::open(path.c_str(), flags | extra | O_CLOEXEC));
  if (!fd) {
    opened.error = errno;
    return opened;
  }
  if (::fstat(fd.get(), &opened.info) != 0) {
    opened.error = errno;
    return opened;
  }
  const auto real = realPathOf(fd.get());
  // The second check passes the kind of what was opened, so a rule for files or folders applies to
  // what the path really names.
  if (!real || !scope.permits(*real, access, kindOf(opened.info))) {
    opened.refused = true;
    return opened;
  }
  // Once the checks pass, O_NONBLOCK is cleared again for a regular file opened for data; other
  // kinds keep it.
  if (!(flags & O_PATH) && S_ISREG(opened.info.st_mode)) {
    const int now = ::fcntl(fd.get(), F_GETFL);
    if (now >= 0) ::fcntl(fd.get(), F_SETFL, now & ~O_NONBLOCK);
  }
  opened.realPath = *real;
  opened.fd = std::move(fd);
  return opened;
}

namespace {

// openPlace; with `throughLinks`, a link at the entry is checked as what it
// leads to will be, once that is reached.
Place placeOf(const FileScope& scope, const std::string& path, FileAccess access, std::optional<EntryKind> checkAs,
              bool throughLinks) {
  Place place;
  const std::string normal = FileScope::normalize(path);
  // An empty path or the root has no parent and leaf, so it is refused. "/a/b" splits into folder
  // "/a" and leaf "b", and "/a" into "/" and "a".
  if (normal.empty() || normal == "/" || !scope.permits(path, access)) {
    place.refused = true;
    return place;
  }
  const auto slash = normal.rfind('/');
  const std::string folder = slash == 0 ? "/" : normal.substr(0, slash);
  place.leaf = normal.substr(slash + 1);
  Descriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    place.error = errno;
    return place;
  }
  const auto real = realPathOf(fd.get());
  if (!real) {
    place.refused = true;
    return place;
  }
  place.folderPath = *real;
  struct stat info {};
  EntryKind kind = EntryKind::Missing;
  // AT_SYMLINK_NOFOLLOW looks at the entry itself. A missing entry keeps the kind Missing, so a
  // place where a file is to be created can still be checked.
  if (::fstatat(fd.get(), place.leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    place.entry = info;
    // When following links, a link entry is checked as Unknown here; its target gets its own check
    // on the next hop.
    kind = throughLinks && S_ISLNK(info.st_mode) ? EntryKind::Unknown : kindOf(info);
  } else if (errno != ENOENT) {
    place.error = errno;
    return place;
  }
  if (!scope.permits(place.realPath(), access, checkAs.value_or(kind))) {
    place.refused = true;
    return place;
  }
  place.folder = std::move(fd);
  return place;
}

}  // namespace

Place openPlace(const FileScope& scope, const std::string& path, FileAccess access, std::optional<EntryKind> checkAs) {
  return placeOf(scope, path, access, checkAs, false);
}

Place openPlaceFollowingLinks(const FileScope& scope, const std::string& path, FileAccess access) {
  Place place = placeOf(scope, path, access, std::nullopt, true);
  for (int hop = 0; hop < kMaxLinks && place.folder && place.isLink(); ++hop) {
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(place.folder.get(), place.leaf.c_str(), target, sizeof target - 1);
    if (n <= 0) {
      Place failed;
      failed.error = n < 0 ? errno : ENOENT;
      return failed;
    }
    std::string next(target, static_cast<std::size_t>(n));
    // A relative target is joined to the real folder that holds the link: target "../b" in "/x/y"
    // gives "/x/y/../b" before collapseDots.
    if (next.front() != '/') next = place.folderPath + "/" + next;
    place = placeOf(scope, FileScope::collapseDots(next), access, std::nullopt, true);
  }
  // A place still on a link after 16 hops is answered with ELOOP and no descriptor.
  if (place.folder && place.isLink()) {
    Place failed;
    failed.error = ELOOP;
    return failed;
  }
  return place;
}

}  // namespace ambrel::files
