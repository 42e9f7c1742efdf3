#include "framework/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "framework/scoped_files.h"
#include "framework/system_error.h"

namespace ambrel::files {

std::string tooLargeText(std::uint64_t size) {
  return "file too large to read whole (" + std::to_string(size) + " bytes, more than " +
         std::to_string(kWholeReadLimitBytes) + ")";
}

std::string WholeFile::errorText() const {
  if (refused) return kPathNotAllowed;
  if (tooLargeSize) return tooLargeText(tooLargeSize);
  return notRegular ? kNotRegularFile : osErrorText(error);
}

namespace {

// One read(2) into `data`, retried on EINTR: the count, 0 at the end, or -1 with errno.
ssize_t readOnce(int fd, std::uint8_t* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, data, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Reads the regular file `fd`, `size` bytes long when opened, to its end. The
// buffer is made at that size; a read into a small probe tells whether the
// end has come, so a file that kept its size is held once, without spare room.
WholeFile readRegularFile(int fd, std::uint64_t size) {
  WholeFile result;
  if (size > kWholeReadLimitBytes) {
    result.tooLargeSize = size;
    return result;
  }
  Bytes& bytes = result.bytes;
  bytes.resize(static_cast<std::size_t>(size));
  std::size_t filled = 0;
  for (;;) {
    while (filled < bytes.size()) {
      const ssize_t n = readOnce(fd, bytes.data() + filled, bytes.size() - filled);
      if (n < 0) result.error = errno;
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    if (result.error || filled < bytes.size()) break;
    std::uint8_t probe[4096];
    const ssize_t n = readOnce(fd, probe, sizeof probe);
    if (n < 0) result.error = errno;
    if (n <= 0) break;
    // The file grew while it was read: room for what it holds now, taken once.
    struct stat now {};
    const std::uint64_t reported = ::fstat(fd, &now) == 0 ? static_cast<std::uint64_t>(now.st_size) : 0;
    const std::uint64_t grown = std::max<std::uint64_t>(reported, filled + static_cast<std::size_t>(n));
    if (grown > kWholeReadLimitBytes) {
      result.tooLargeSize = grown;
      break;
    }
    bytes.reserve(static_cast<std::size_t>(grown));
    bytes.insert(bytes.end(), probe, probe + n);
    filled += static_cast<std::size_t>(n);
    bytes.resize(static_cast<std::size_t>(grown));
  }
  if (!result.ok()) {
    Bytes().swap(bytes);
  } else {
    bytes.resize(filled);
  }
  return result;
}

}  // namespace

WholeFile readPermittedFile(const FileScope& scope, const std::string& path) {
  const RegularFile file = openPermittedRegularFile(scope, path);
  if (!file.ok()) {
    WholeFile result;
    result.refused = file.refused;
    result.error = file.error;
    result.notRegular = file.notRegular;
    return result;
  }
  const Descriptor owned(file.fd);
  return readRegularFile(owned.get(), file.size);
}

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
