/*
 * Writes a file by filling a new temporary file next to the target and renaming it over the target
 * on commit, so readers see either the old or the complete new content. The constructors resolve
 * the target and open its folder, and begin creates the temporary file; callers then call write
 * any number of times and commit once, and a writer dropped without commit removes its temporary
 * file. Each open temporary is listed in a process-wide set, which removeLiveTemporaryFiles
 * empties at exit and removeStaleTemporaryFiles consults so that clearing leftovers never deletes
 * a write in progress.
 */
#include "plugins/fs/atomic_file_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <mutex>
#include <set>
#include <climits>
#include <cstdlib>

#include "plugins/fs/file_operations.h"
#include "plugins/fs/fs_error.h"

namespace ambrel::plugins::fs {
namespace {

std::string writeTarget(const std::string& path) {
  struct stat info;
  // Only a symbolic link is followed: writing through it replaces the file it points at, not the
  // link.
  if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  // A dangling link is replaced by the new file.
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  // "name" gives ".", "/name" gives "/", and "/a/b" gives "/a".
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string randomSuffix() {
  std::uint64_t value = 0;
  // If getrandom does not fill all eight bytes, std::rand is used instead.
  if (getrandom(&value, sizeof value, 0) != sizeof value) value = static_cast<std::uint64_t>(std::rand());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  // Twelve hex digits from the low 48 bits, lowest digit first.
  for (int i = 0; i < 12; ++i, value >>= 4) text.push_back(kHex[value & 0xf]);
  return text;
}

// Every temporary file of an open writer, so the exit can remove them.
struct LiveFiles final {
  std::mutex mutex;
  std::set<std::string> paths;
};

LiveFiles& liveFiles() {
  static auto* instance = new LiveFiles;  // outlives every writer
  return *instance;
}

void track(const std::string& path) {
  std::lock_guard lock(liveFiles().mutex);
  liveFiles().paths.insert(path);
}

void untrack(const std::string& path) {
  std::lock_guard lock(liveFiles().mutex);
  liveFiles().paths.erase(path);
}

// Lower case only, '0'-'9' and 'a'-'f', so "A" fails.
bool isLowerHex(const std::string& text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) || std::isupper(static_cast<unsigned char>(text[i])))
      return false;
  return true;
}

bool isOurTemporaryName(const std::string& name) {
  const std::string prefix = kTemporaryPrefix, suffix = kTemporarySuffix;
  // The exact length rules out any extra text around the 12 hex digits.
  return name.size() == prefix.size() + 12 + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix) &&
         isLowerHex(name, prefix.size(), 12);
}

bool isLegacyTemporaryName(const std::string& name) {
  const std::string suffix = kLegacyTemporarySuffix;
  // The shortest match is a leading dot, one name character, a dot, 12 hex digits and the suffix.
  if (name.size() < 1 + 1 + 1 + 12 + suffix.size() || name.front() != '.' || !name.ends_with(suffix)) return false;
  const std::size_t hexStart = name.size() - suffix.size() - 12;
  return name[hexStart - 1] == '.' && isLowerHex(name, hexStart, 12);
}

}  // namespace

void removeLiveTemporaryFiles() {
  std::lock_guard lock(liveFiles().mutex);
  for (const auto& path : liveFiles().paths) unlink(path.c_str());
  liveFiles().paths.clear();
}

int removeStaleTemporaryFiles(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (!isOurTemporaryName(name) && !isLegacyTemporaryName(name)) continue;
    {
      std::lock_guard lock(liveFiles().mutex);
      // The key is built the same way as temporary_ in begin, so it only matches when folder is
      // spelled exactly as that writer's folder.
      if (liveFiles().paths.count((folder == "/" ? "" : folder) + "/" + name)) continue;  // a write going on now
    }
    struct stat info;
    // Only regular files are removed; a link or directory with a matching name is left.
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

AtomicFileWriter::AtomicFileWriter(std::string target, std::optional<mode_t> mode)
    : path_(std::move(target)), target_(writeTarget(path_)) {
  const std::string folder = folderOf(target_);
  // With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole target is the leaf.
  leaf_ = target_.substr(target_.rfind('/') + 1);
  // The folder stays open so the temporary file, the rename and the flush all address the same
  // directory even if its path changes meanwhile.
  folder_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) throwOsError(kWriteFailed, path_, errno);
  begin(mode);
}

AtomicFileWriter::AtomicFileWriter(int folder, std::string folderPath, std::string leaf, std::string path,
                                   std::optional<mode_t> mode)
    : path_(std::move(path)),
      target_(folderPath == "/" ? "/" + leaf : folderPath + "/" + leaf),
      leaf_(std::move(leaf)) {
  // The caller's descriptor is duplicated, so the caller keeps and closes its own.
  folder_ = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (folder_ < 0) throwOsError(kWriteFailed, path_, errno);
  begin(mode);
}

void AtomicFileWriter::begin(std::optional<mode_t> mode) {
  struct stat existing;
  // Only an existing regular file is checked and lends its mode; a link, a directory or an absent
  // name is simply replaced.
  if (fstatat(folder_, leaf_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(existing.st_mode)) {
    // Replacing only needs the folder to be writable; a read-only file stays protected.
    if (faccessat(folder_, leaf_.c_str(), W_OK, 0) != 0) {
      const int error = errno;
      close(folder_);
      folder_ = -1;
      throwOsError(kWriteFailed, path_, error);
    }
    // Without an explicit mode the new file takes the old one's permission bits, setuid, setgid
    // and sticky included.
    if (!mode) mode = existing.st_mode & 07777;
  }
  const std::string folder = folderOf(target_);
  // O_EXCL makes a name clash fail with EEXIST, which retries with a fresh suffix; a clash on
  // attempt 8, the ninth try, or any other error gives up.
  for (int attempt = 0; fd_ < 0; ++attempt) {
    temporaryName_ = std::string(kTemporaryPrefix) + randomSuffix() + kTemporarySuffix;
    temporary_ = (folder == "/" ? "" : folder) + "/" + temporaryName_;
    fd_ = openat(folder_, temporaryName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Tracked as soon as it exists, so discard and the exit cleanup both know of it.
    if (fd_ >= 0) track(temporary_);
    if (fd_ < 0 && (errno != EEXIST || attempt == 8)) {
      const int error = errno;
      temporary_.clear();
      close(folder_);
      folder_ = -1;
      throwOsError(kWriteFailed, path_, error);
    }
  }
  // fchmod is not subject to the umask, unlike the 0666 given to openat.
  if (mode && fchmod(fd_, *mode) != 0) fail(errno);
}

AtomicFileWriter::~AtomicFileWriter() {
  discard();
  if (folder_ >= 0) close(folder_);
}

void AtomicFileWriter::write(const std::uint8_t* data, std::size_t size) {
  // Loops because write may store fewer bytes than asked or be interrupted by a signal.
  while (size > 0) {
    const ssize_t written = ::write(fd_, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void AtomicFileWriter::commit(bool noReplace) {
  // The data is flushed before the rename so the target name is not switched to content that is
  // still unflushed.
  if (fsync(fd_) != 0) fail(errno);
  const int fd = fd_;
  // fd_ is cleared before close so a failing close is not followed by a second close in discard,
  // which then only removes the temporary file.
  fd_ = -1;
  if (close(fd) != 0) fail(errno);
  // The rename is done relative to the open folder descriptor; with noReplace, renameNoReplaceAt
  // is used instead of renameat.
  const int rc = noReplace ? renameNoReplaceAt(folder_, temporaryName_.c_str(), folder_, leaf_.c_str())
                           : renameat(folder_, temporaryName_.c_str(), folder_, leaf_.c_str());
  if (rc != 0) fail(errno);
  // From here the temporary name is the target itself, so it leaves the live set and must not be
  // unlinked by discard.
  untrack(temporary_);
  temporary_.clear();
  // The new name itself is durable once its folder is flushed; best effort.
  const int folder = openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
}

// discard runs first, so a failed write leaves no temporary file behind when the error is thrown.
void AtomicFileWriter::fail(int errnum) {
  discard();
  throwOsError(kWriteFailed, path_, errnum);
}

// Can run more than once: each step clears its own state, so the destructor after a commit or a
// fail does nothing further.
void AtomicFileWriter::discard() {
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    unlinkat(folder_, temporaryName_.c_str(), 0);
    untrack(temporary_);
    temporary_.clear();
  }
}

}  // namespace ambrel::plugins::fs
