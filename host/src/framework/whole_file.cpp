#include "framework/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/scoped_files.h"
#include "framework/system_error.h"

namespace ambrel::files {

std::string WholeFile::errorText() const {
  if (refused) return kPathNotAllowed;
  return notRegular ? kNotRegularFile : osErrorText(error);
}

namespace {

// Reads the open file `fd` (opened without blocking) to its end; closes it.
WholeFile readOpenFile(int fd) {
  WholeFile result;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    result.error = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    result.notRegular = true;
  }
  if (!result.ok()) {
    ::close(fd);
    return result;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // The size the file has now; it may still grow or shrink while it is read.
  result.bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    if (filled == result.bytes.size()) result.bytes.resize(filled + 64 * 1024);
    const ssize_t n = ::read(fd, result.bytes.data() + filled, result.bytes.size() - filled);
    if (n > 0) {
      filled += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      result.error = errno;
      break;
    }
  }
  ::close(fd);
  if (result.error) {
    result.bytes = {};
  } else {
    result.bytes.resize(filled);
  }
  return result;
}

}  // namespace

std::string RegularFile::errorText() const {
  if (refused) return kPathNotAllowed;
  return notRegular ? kNotRegularFile : osErrorText(error);
}

RegularFile openPermittedRegularFile(const FileScope& scope, const std::string& path) {
  RegularFile result;
  OpenedFile opened = openPermitted(scope, path, FileAccess::Read, O_RDONLY);
  if (!opened.fd) {
    result.refused = opened.refused;
    result.error = opened.error;
    return result;
  }
  if (S_ISDIR(opened.info.st_mode)) {
    result.error = EISDIR;
  } else if (!S_ISREG(opened.info.st_mode)) {
    result.notRegular = true;
  } else {
    result.fd = opened.fd.release();
    result.size = static_cast<std::uint64_t>(opened.info.st_size);
  }
  return result;
}

WholeFile readWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    WholeFile result;
    result.error = errno;
    return result;
  }
  return readOpenFile(fd);
}

WholeFile readPermittedFile(const FileScope& scope, const std::string& path) {
  OpenedFile opened = openPermitted(scope, path, FileAccess::Read, O_RDONLY);
  if (!opened.fd) {
    WholeFile result;
    result.refused = opened.refused;
    result.error = opened.error;
    return result;
  }
  return readOpenFile(opened.fd.release());
}

int statRegularFile(const std::string& path, std::uint64_t& size) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return -1;
  size = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

int statPermittedFile(const FileScope& scope, const std::string& path, std::uint64_t& size) {
  const OpenedFile opened = openPermitted(scope, path, FileAccess::Query, O_PATH);
  if (opened.refused) return -2;
  if (opened.error) return opened.error;
  if (S_ISDIR(opened.info.st_mode)) return EISDIR;
  if (!S_ISREG(opened.info.st_mode)) return -1;
  size = static_cast<std::uint64_t>(opened.info.st_size);
  return 0;
}

}  // namespace ambrel::files
