#include "plugins/fs/file_operations.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "framework/system_error.h"
#include "framework/whole_file.h"
#include "plugins/fs/atomic_file_writer.h"
#include "plugins/fs/fs_error.h"

namespace ambrel::plugins::fs {
namespace {

class FileDescriptor final {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

double milliseconds(const struct timespec& time) {
  return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_nsec / 1000000);
}

// Reads up to `size` bytes; 0 at the end of the file. Throws on error.
std::size_t readSome(int fd, std::uint8_t* data, std::size_t size, const std::string& action,
                     const std::string& path) {
  for (;;) {
    const ssize_t got = read(fd, data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throwOsError(action, path, errno);
  }
}

// Same folder, and names equal but for letter case.
bool sameEntryInOtherCase(const std::string& from, const std::string& to) {
  const auto a = from.rfind('/'), b = to.rfind('/');
  if (a == std::string::npos || b == std::string::npos || from.substr(0, a) != to.substr(0, b)) return false;
  gchar* x = g_utf8_casefold(from.c_str() + a + 1, -1);
  gchar* y = g_utf8_casefold(to.c_str() + b + 1, -1);
  const bool same = g_strcmp0(x, y) == 0;
  g_free(x);
  g_free(y);
  return same;
}

}  // namespace

std::string validUtf8(const std::string& text) {
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

int renameNoReplace(const char* from, const char* to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat info;
  if (lstat(from, &info) != 0) return -1;
  if (S_ISDIR(info.st_mode)) {
    // No atomic test for folders here: check, then move.
    if (lstat(to, &info) == 0) {
      errno = EEXIST;
      return -1;
    }
    return rename(from, to);
  }
  if (link(from, to) != 0) return -1;
  return unlink(from);
}

bool pathExists(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR) return false;
  throwOsError(kCheckExistsFailed, path, errno);
}

void renamePath(const std::string& from, const std::string& to) {
  if (renameNoReplace(from.c_str(), to.c_str()) == 0) return;
  const int error = errno;
  if (error != EEXIST) throw FsError(renameFailure(from, to, osErrorText(error)));
  // Only one name that the file system sees in two spellings (a change of
  // letter case on a case-insensitive folder) is the same entry; a second hard
  // link of the file is another name, so renaming onto it is a collision.
  struct stat source, target;
  const bool sameFile = lstat(from.c_str(), &source) == 0 && lstat(to.c_str(), &target) == 0 &&
                        source.st_dev == target.st_dev && source.st_ino == target.st_ino;
  if (!sameFile || source.st_nlink != 1 || !sameEntryInOtherCase(from, to))
    throw FsError(renameFailure(from, to, kTargetExists));
  if (rename(from.c_str(), to.c_str()) != 0) throw FsError(renameFailure(from, to, osErrorText(errno)));
}

void makeDirectory(const std::string& path, bool recursive, std::optional<mode_t> mode) {
  const mode_t bits = mode.value_or(0777);
  if (!recursive) {
    if (mkdir(path.c_str(), bits) != 0) throwOsError(kMkdirFailed, path, errno);
    return;
  }
  // Every missing folder from the top down; one that exists already is fine.
  std::string prefix;
  std::size_t position = 0;
  while (position != std::string::npos) {
    position = path.find('/', position + 1);
    prefix = path.substr(0, position);
    if (prefix.empty() || prefix.back() == '/') continue;
    if (mkdir(prefix.c_str(), bits) == 0) continue;
    const int error = errno;
    struct stat info;
    if (error == EEXIST && stat(prefix.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
    throwOsError(kMkdirFailed, path, error == EEXIST ? ENOTDIR : error);
  }
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size, const WriteOptions& options) {
  if (options.append) {
    int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
    if (options.create) flags |= O_CREAT;
    if (options.createNew) flags |= O_CREAT | O_EXCL;
    FileDescriptor fd(open(path.c_str(), flags, options.mode.value_or(0666)));
    if (fd.get() < 0) throwOsError(kWriteFailed, path, errno);
    while (size > 0) {
      const ssize_t written = write(fd.get(), data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        throwOsError(kWriteFailed, path, errno);
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    if (fsync(fd.get()) != 0) throwOsError(kWriteFailed, path, errno);
    return;
  }
  if (!options.create && !options.createNew) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) throwOsError(kWriteFailed, path, errno);
  }
  AtomicFileWriter writer(path, options.mode);
  writer.write(data, size);
  writer.commit(options.createNew);
}

Bytes readFile(const std::string& path) {
  files::WholeFile file = files::readWholeFile(path);
  if (file.notRegular) throw FsError(kReadFailed + path + ": " + files::kNotRegularFile);
  if (file.error) throwOsError(kReadFailed, path, file.error);
  return std::move(file.bytes);
}

Json statPath(const std::string& path, bool followLinks) {
  struct stat info;
  if ((followLinks ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) {
    throwOsError(kStatFailed, path, errno);
  }
  return Json{
      {"isFile", S_ISREG(info.st_mode)},
      {"isDirectory", S_ISDIR(info.st_mode)},
      {"isSymlink", S_ISLNK(info.st_mode)},
      {"size", static_cast<std::uint64_t>(info.st_size)},
      {"mtime", milliseconds(info.st_mtim)},
      {"atime", milliseconds(info.st_atim)},
      {"ctime", milliseconds(info.st_ctim)},
      {"birthtime", nullptr},
      {"readonly", (info.st_mode & 0222) == 0},
      {"mode", static_cast<std::uint32_t>(info.st_mode)},
      {"uid", static_cast<std::uint32_t>(info.st_uid)},
      {"gid", static_cast<std::uint32_t>(info.st_gid)},
      {"dev", static_cast<std::uint64_t>(info.st_dev)},
      {"ino", static_cast<std::uint64_t>(info.st_ino)},
      {"nlink", static_cast<std::uint64_t>(info.st_nlink)},
  };
}

void removePath(const std::string& path, bool recursive) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) throwOsError(kRemoveFailed, path, errno);
  if (!S_ISDIR(info.st_mode)) {
    if (unlink(path.c_str()) != 0) throwOsError(kRemoveFailed, path, errno);
    return;
  }
  if (!recursive) {
    if (rmdir(path.c_str()) != 0) throwOsError(kRemoveFailed, path, errno);
    return;
  }
  // remove_all does not follow symbolic links inside the folder.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) throwOsError(kRemoveFailed, path, ec.value());
}

void copyFile(const std::string& from, const std::string& to) {
  FileDescriptor source(open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) throw FsError(copyFailure(from, to, osErrorText(errno)));
  struct stat info;
  if (fstat(source.get(), &info) != 0) throw FsError(copyFailure(from, to, osErrorText(errno)));
  if (S_ISDIR(info.st_mode)) throw FsError(copyFailure(from, to, osErrorText(EISDIR)));
  try {
    AtomicFileWriter writer(to, static_cast<mode_t>(info.st_mode & 07777));
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[1 << 20]);
    for (;;) {
      const std::size_t got = readSome(source.get(), buffer.get(), 1 << 20, "", from);
      if (got == 0) break;
      writer.write(buffer.get(), got);
    }
    writer.commit();
  } catch (const FsError& error) {
    throw FsError(copyFailure(from, to, error.errnum() ? osErrorText(error.errnum()) : error.what()), error.errnum());
  }
}

Json readDirectory(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
  if (!dir) throwOsError(kReadDirFailed, path, errno);
  const int dirFd = dirfd(dir.get());
  std::vector<std::pair<std::string, Json>> sorted;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) break;
    const std::string name = validUtf8(entry->d_name);
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info;
      if (fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : 0;
      }
    }
    sorted.emplace_back(name, Json{{"name", name},
                                   {"isFile", type == DT_REG},
                                   {"isDirectory", type == DT_DIR},
                                   {"isSymlink", type == DT_LNK}});
  }
  if (errno != 0) throwOsError(kReadDirFailed, path, errno);
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json entries = Json::array();
  for (auto& [name, entry] : sorted) entries.push_back(std::move(entry));
  return entries;
}

}  // namespace ambrel::plugins::fs
