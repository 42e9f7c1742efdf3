#include "framework/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/system_error.h"

namespace ambrel::files {

std::string WholeFile::errorText() const { return notRegular ? kNotRegularFile : osErrorText(error); }

std::string OpenedFile::errorText() const { return notRegular ? kNotRegularFile : osErrorText(error); }

OpenedFile openRegularFile(const std::string& path) {
  OpenedFile result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result.error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    result.error = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    result.notRegular = true;
  }
  if (result.error || result.notRegular) {
    ::close(fd);
    return result;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  result.fd = fd;
  result.size = static_cast<std::uint64_t>(info.st_size);
  return result;
}

WholeFile readWholeFile(const std::string& path) {
  WholeFile result;
  const OpenedFile opened = openRegularFile(path);
  if (!opened.ok()) {
    result.error = opened.error;
    result.notRegular = opened.notRegular;
    return result;
  }
  const int fd = opened.fd;
  // The size the file has now; it may still grow or shrink while it is read.
  result.bytes.resize(static_cast<std::size_t>(opened.size));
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

int statRegularFile(const std::string& path, std::uint64_t& size) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return -1;
  size = static_cast<std::uint64_t>(info.st_size);
  return 0;
}

}  // namespace ambrel::files
