/*
 * Carries out each plugin:fs command on the file system. Every call first gets an opened place
 * from the scope helpers: a folder descriptor, a leaf name and entry info. A refusal becomes
 * kPathNotAllowed and an open error becomes an FsError. The work then acts only through *at system
 * calls relative to that opened folder. Replacing writes and copies go through AtomicFileWriter,
 * appends write into the file directly, and renames go through renameNoReplaceAt so an existing
 * name is never overwritten. permittedMode decides the permissions of what is written, and
 * removeTreeAt deletes folders without following links.
 */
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

#include "framework/scoped_files.h"
#include "framework/system_error.h"
#include "framework/whole_file.h"
#include "plugins/fs/atomic_file_writer.h"
#include "plugins/fs/fs_error.h"

namespace ambrel::plugins::fs {
namespace {

// Whole seconds are scaled to ms, and the nanoseconds are cut down to whole ms by integer
// division, so tv_sec 2 and tv_nsec 1999999 give 2001.
double milliseconds(const struct timespec& time) {
  return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_nsec / 1000000);
}

// Reads up to `size` bytes; 0 at the end of the file. Throws on error.
std::size_t readSome(int fd, std::uint8_t* data, std::size_t size, const std::string& action,
                     const std::string& path) {
  // Retries when a signal interrupts read (EINTR); any other error throws with its errno, and a
  // short count is returned as it is for the caller to loop on.
  for (;;) {
    const ssize_t got = read(fd, data, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) throwOsError(action, path, errno);
  }
}

// Same folder, and names equal but for letter case.
bool sameEntryInOtherCase(const std::string& from, const std::string& to) {
  // The parts before the last slash must match byte for byte and only the leaf names are
  // case-folded, so "/d/Notes.txt" and "/d/notes.TXT" both fold to "notes.txt" and match; a path
  // without a slash never matches.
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
  // Valid text is returned as it is; only invalid input goes through g_utf8_make_valid, whose
  // buffer is copied into the result and then freed.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

int renameNoReplace(const char* from, const char* to) {
  // AT_FDCWD makes relative paths resolve from the working directory, as rename(2) would.
  return renameNoReplaceAt(AT_FDCWD, from, AT_FDCWD, to);
}

int renameNoReplaceAt(int fromFolder, const char* from, int toFolder, const char* to) {
  // The fallback below runs only when the kernel or file system rejects the flag (EINVAL, ENOSYS);
  // EEXIST and every other failure is returned straight away.
  if (renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat info;
  if (fstatat(fromFolder, from, &info, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (S_ISDIR(info.st_mode)) {
    // No atomic test for folders here: check, then move.
    if (fstatat(toFolder, to, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      errno = EEXIST;
      return -1;
    }
    return renameat(fromFolder, from, toFolder, to);
  }
  // linkat fails with EEXIST when `to` exists, so a taken name is never replaced; the old name is
  // unlinked only after the new one is in place.
  if (linkat(fromFolder, from, toFolder, to, 0) != 0) return -1;
  return unlinkat(fromFolder, from, 0);
}

namespace {

// Every scope refusal in this file ends here, with the fixed kPathNotAllowed text and no errno.
[[noreturn]] void notAllowed() { throw FsError(kPathNotAllowed); }

// The place of `path` for `access`; a refusal or a failed open throws.
files::Place placeOf(const FileScope& scope, const std::string& path, FileAccess access, const std::string& action,
                     bool followLinks = false) {
  // A refusal is tested before the open error, so a path outside the scope always reports
  // kPathNotAllowed.
  files::Place place = followLinks ? files::openPlaceFollowingLinks(scope, path, access)
                                   : files::openPlace(scope, path, access);
  if (place.refused) notAllowed();
  if (place.error) throwOsError(action, path, place.error);
  return place;
}

// Permissions a write may give: outside the app's own folders never executable
// (nor set-id or sticky); else `wanted`, the replaced file's, or the default.
std::optional<mode_t> permittedMode(const FileScope& scope, const files::Place& place, std::optional<mode_t> wanted) {
  // Suppose no mode is asked and a regular file with 0755 is in place: wanted becomes 0755, which
  // is returned inside the app's folders and masked to 0644 outside them. A new file with no mode
  // gives nullopt, so the creation default applies.
  if (!wanted && place.entry && S_ISREG(place.entry->st_mode)) wanted = place.entry->st_mode & 07777;
  if (scope.insideAppFolders(place.realPath())) return wanted;
  if (wanted) return *wanted & 0666;
  return std::nullopt;  // a new file: 0666 less the umask
}

// Removes the entry `name` of `folder` and, for a folder, everything in it,
// never following a link. 0, or the errno of the first failure.
int removeTreeAt(int folder, const char* name) {
  struct stat info;
  // Each level is examined with AT_SYMLINK_NOFOLLOW, so a link is unlinked as an entry and never
  // descended into.
  if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return unlinkat(folder, name, 0) == 0 ? 0 : errno;
  // O_NOFOLLOW makes the open fail if the folder was replaced by a link after the fstatat above.
  const int inner = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (inner < 0) return errno;
  DIR* dir = fdopendir(inner);
  if (!dir) {
    const int error = errno;
    close(inner);
    return error;
  }
  // Names are gathered before any removal, so deleting entries does not disturb the running
  // readdir.
  std::vector<std::string> names;
  while (const dirent* entry = readdir(dir)) {
    const std::string child = entry->d_name;
    if (child != "." && child != "..") names.push_back(child);
  }
  int error = 0;
  // Children are removed relative to the opened folder's descriptor; after the first failure the
  // rest are skipped and that errno is returned.
  for (const auto& child : names)
    if (!error) error = removeTreeAt(dirfd(dir), child.c_str());
  closedir(dir);
  if (error) return error;
  // The folder itself goes last, once it is empty.
  return unlinkat(folder, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

}  // namespace

bool pathExists(const FileScope& scope, const std::string& path) {
  const files::Place place = files::openPlace(scope, path, FileAccess::Query);
  if (place.refused) notAllowed();
  // A missing entry, or a non-folder where the path needs a folder, counts as absent; other errors
  // throw.
  if (place.error == ENOENT || place.error == ENOTDIR) return false;
  if (place.error) throwOsError(kCheckExistsFailed, path, place.error);
  return place.entry.has_value();
}

void renamePath(const FileScope& scope, const std::string& from, const std::string& to) {
  // Checked on the given names here and again on the opened folders' real paths below, so the move
  // stays on one side even when a link lies on the way.
  if (!scope.sameSide(from, to)) notAllowed();
  const files::Place source = files::openPlace(scope, from, FileAccess::Rename);
  if (source.refused) notAllowed();
  if (source.error) throw FsError(renameFailure(from, to, osErrorText(source.error)));
  if (!source.entry) throw FsError(renameFailure(from, to, osErrorText(ENOENT)));
  // The new name is never replaced, so what is there now does not matter.
  const files::Place target = files::openPlace(scope, to, FileAccess::Rename, EntryKind::Missing);
  if (target.refused) notAllowed();
  if (target.error) throw FsError(renameFailure(from, to, osErrorText(target.error)));
  if (!scope.sameSide(source.realPath(), target.realPath())) notAllowed();
  const int a = source.folder.get(), b = target.folder.get();
  const char* fromName = source.leaf.c_str();
  const char* toName = target.leaf.c_str();
  if (renameNoReplaceAt(a, fromName, b, toName) == 0) return;
  const int error = errno;
  // Only EEXIST may still be a rename of one entry to another spelling of its own name; every
  // other errno fails with its system text.
  if (error != EEXIST) throw FsError(renameFailure(from, to, osErrorText(error)));
  // Only one name that the file system sees in two spellings (a change of
  // letter case on a case-insensitive folder) is the same entry; a second hard
  // link of the file is another name, so renaming onto it is a collision.
  struct stat before, after;
  const bool sameFile = fstatat(a, fromName, &before, AT_SYMLINK_NOFOLLOW) == 0 &&
                        fstatat(b, toName, &after, AT_SYMLINK_NOFOLLOW) == 0 && before.st_dev == after.st_dev &&
                        before.st_ino == after.st_ino;
  // For "/d/a.txt" to "/d/A.txt" on a case-insensitive folder, both names stat to the same inode
  // with one link, the folder paths match and the leaves fold alike, so the plain renameat below
  // only changes the spelling. Any mismatch reports kTargetExists.
  if (!sameFile || before.st_nlink != 1 || source.folderPath != target.folderPath ||
      !sameEntryInOtherCase(source.realPath(), target.realPath()))
    throw FsError(renameFailure(from, to, kTargetExists));
  if (renameat(a, fromName, b, toName) != 0) throw FsError(renameFailure(from, to, osErrorText(errno)));
}

void makeDirectory(const FileScope& scope, const std::string& path, bool recursive, std::optional<mode_t> mode) {
  // Outside the app's folders the mask drops set-id and sticky bits, so mode 01755 becomes 0755
  // there; with no mode the value is 0777 before the umask.
  const mode_t bits = mode.value_or(0777) & (scope.insideAppFolders(path) ? 07777 : 0777);
  if (!recursive) {
    // Non-recursive: one mkdirat in the parent that placeOf already opened and checked.
    const files::Place place = placeOf(scope, path, FileAccess::MakeFolder, kMkdirFailed);
    if (mkdirat(place.folder.get(), place.leaf.c_str(), bits) != 0) throwOsError(kMkdirFailed, path, errno);
    return;
  }
  // A first check by name, before anything is opened or made.
  if (!scope.permits(path, FileAccess::MakeFolder)) notAllowed();
  const std::string normal = FileScope::normalize(path);
  std::vector<std::string> parts;
  // Splits the normalized absolute path after its leading slash: "/home/u/a/b" gives home, u, a,
  // b.
  for (std::size_t start = 1; start < normal.size();) {
    const auto end = normal.find('/', start);
    parts.push_back(normal.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? normal.size() : end + 1;
  }
  // Down the existing folders (following links); from the first missing one
  // on, each is made inside the one opened before, once the place of the rest
  // has been checked on that folder's real path.
  files::Descriptor at(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!at) throwOsError(kMkdirFailed, path, errno);
  bool checked = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const char* part = parts[i].c_str();
    // Until the check has run, existing parts are opened following links; after it, O_NOFOLLOW
    // stops any later part from being a link in place of a folder.
    int next = openat(at.get(), part, O_PATH | O_DIRECTORY | O_CLOEXEC | (checked ? O_NOFOLLOW : 0));
    if (next < 0 && errno == ENOENT) {
      if (!checked) {
        // Suppose the real path is "/home/u" and parts a and b are missing: the scope is asked
        // about "/home/u/a/b" as a missing entry. A real path of "/" becomes "" so the join has no
        // double slash.
        const auto real = files::realPathOf(at.get());
        std::string rest;
        for (std::size_t j = i; j < parts.size(); ++j) rest += "/" + parts[j];
        if (!real || !scope.permits((*real == "/" ? "" : *real) + rest, FileAccess::MakeFolder, EntryKind::Missing))
          notAllowed();
        checked = true;
      }
      // EEXIST is tolerated for a folder that appeared between the openat and the mkdirat; the
      // reopen with O_NOFOLLOW then fails if it is not a folder.
      if (mkdirat(at.get(), part, bits) != 0 && errno != EEXIST) throwOsError(kMkdirFailed, path, errno);
      next = openat(at.get(), part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    // ELOOP comes from O_NOFOLLOW meeting a link and is reported as ENOTDIR, since a folder was
    // expected there.
    if (next < 0) throwOsError(kMkdirFailed, path, errno == ELOOP ? ENOTDIR : errno);
    at = files::Descriptor(next);
  }
  if (!checked) {
    // Everything was there already: the folder reached must be one that may be made.
    const auto real = files::realPathOf(at.get());
    if (!real || !scope.permits(*real, FileAccess::MakeFolder, EntryKind::Folder)) notAllowed();
  }
}

void writeFile(const FileScope& scope, const std::string& path, const std::uint8_t* data, std::size_t size,
               const WriteOptions& options) {
  // The place follows links, so a link to a file is written through to its target.
  const files::Place place = placeOf(scope, path, FileAccess::Write, kWriteFailed, true);
  // A missing file is an error only when neither create nor createNew allows making it.
  if (!place.entry && !options.create && !options.createNew) throwOsError(kWriteFailed, path, ENOENT);
  const std::optional<mode_t> mode = permittedMode(scope, place, options.mode);
  if (options.append) {
    // O_NOFOLLOW refuses a link as the leaf, O_NONBLOCK keeps the open from waiting on a FIFO with
    // no reader, and O_NOCTTY keeps a terminal from becoming the controlling one.
    int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (options.create) flags |= O_CREAT;
    if (options.createNew) flags |= O_CREAT | O_EXCL;
    // The mode matters only if O_CREAT makes the file; 0666 is then reduced by the umask.
    const files::Descriptor fd(openat(place.folder.get(), place.leaf.c_str(), flags, mode.value_or(0666)));
    if (!fd) throwOsError(kWriteFailed, path, errno);
    struct stat info;
    if (fstat(fd.get(), &info) != 0) throwOsError(kWriteFailed, path, errno);
    // The kind is taken from fstat on the opened descriptor, so the check is on what the open
    // actually reached.
    if (!S_ISREG(info.st_mode)) throw FsError(kWriteFailed + path + ": " + files::kNotRegularFile);
    if (info.st_nlink > 1) notAllowed();
    // write may take fewer bytes than asked, so the pointer and count advance until all is
    // written, retrying on EINTR.
    while (size > 0) {
      const ssize_t written = write(fd.get(), data, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        throwOsError(kWriteFailed, path, errno);
      }
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    // The data is forced to disk before success is reported.
    if (fsync(fd.get()) != 0) throwOsError(kWriteFailed, path, errno);
    return;
  }
  // Replacing writes go through a temporary file in the same opened folder; commit(createNew)
  // fails with EEXIST if the file appeared meanwhile.
  AtomicFileWriter writer(place.folder.get(), place.folderPath, place.leaf, path, mode);
  writer.write(data, size);
  writer.commit(options.createNew);
}

Bytes readFile(const FileScope& scope, const std::string& path) {
  // readPermittedFile does both the scope check and the read. Refusals, errno failures and other
  // failures each get their own text, the last from errorText().
  files::WholeFile file = files::readPermittedFile(scope, path);
  if (file.refused) notAllowed();
  if (file.error) throwOsError(kReadFailed, path, file.error);
  if (!file.ok()) throw FsError(kReadFailed + path + ": " + file.errorText());
  return std::move(file.bytes);
}

Json statPath(const FileScope& scope, const std::string& path, bool followLinks) {
  struct stat info;
  if (followLinks) {
    // stat opens the final target through links with O_PATH and takes its info; lstat uses the
    // entry of the place itself.
    const files::OpenedFile opened = files::openPermitted(scope, path, FileAccess::Query, O_PATH);
    if (opened.refused) notAllowed();
    if (opened.error) throwOsError(kStatFailed, path, opened.error);
    info = opened.info;
  } else {
    const files::Place place = placeOf(scope, path, FileAccess::Query, kStatFailed);
    if (!place.entry) throwOsError(kStatFailed, path, ENOENT);
    info = *place.entry;
  }
  // readonly means no write bit for anyone, so 0444 gives true and 0644 false; birthtime is always
  // null.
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

void removePath(const FileScope& scope, const std::string& path, bool recursive) {
  const files::Place place = placeOf(scope, path, FileAccess::Remove, kRemoveFailed);
  if (!place.entry) throwOsError(kRemoveFailed, path, ENOENT);
  const int folder = place.folder.get();
  const char* name = place.leaf.c_str();
  // Anything but a folder is unlinked as an entry.
  if (!S_ISDIR(place.entry->st_mode)) {
    if (unlinkat(folder, name, 0) != 0) throwOsError(kRemoveFailed, path, errno);
    return;
  }
  if (!recursive) {
    // Without recursive, removing a non-empty folder fails with its system error.
    if (unlinkat(folder, name, AT_REMOVEDIR) != 0) throwOsError(kRemoveFailed, path, errno);
    return;
  }
  if (const int error = removeTreeAt(folder, name)) throwOsError(kRemoveFailed, path, error);
}

void copyFile(const FileScope& scope, const std::string& from, const std::string& to) {
  // The source is opened following links; only a regular file may be copied, and a folder reports
  // EISDIR.
  files::OpenedFile source = files::openPermitted(scope, from, FileAccess::Read, O_RDONLY);
  if (source.refused) notAllowed();
  if (source.error) throw FsError(copyFailure(from, to, osErrorText(source.error)));
  if (S_ISDIR(source.info.st_mode)) throw FsError(copyFailure(from, to, osErrorText(EISDIR)));
  if (!S_ISREG(source.info.st_mode)) throw FsError(copyFailure(from, to, files::kNotRegularFile));
  files::Place target = files::openPlaceFollowingLinks(scope, to, FileAccess::Write);
  if (target.refused) notAllowed();
  if (target.error) throw FsError(copyFailure(from, to, osErrorText(target.error)));
  try {
    AtomicFileWriter writer(target.folder.get(), target.folderPath, target.leaf, to,
                            permittedMode(scope, target, static_cast<mode_t>(source.info.st_mode & 07777)));
    // A 1 MiB heap buffer; the loop stops when readSome returns 0 at the end of the file.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[1 << 20]);
    for (;;) {
      // With the empty action, a read error text starts with the path; the catch below rewords it
      // anyway.
      const std::size_t got = readSome(source.fd.get(), buffer.get(), 1 << 20, "", from);
      if (got == 0) break;
      writer.write(buffer.get(), got);
    }
    writer.commit();
  } catch (const FsError& error) {
    throw FsError(copyFailure(from, to, error.errnum() ? osErrorText(error.errnum()) : error.what()), error.errnum());
  }
}

Json readDirectory(const FileScope& scope, const std::string& path) {
  files::OpenedFile opened = files::openPermitted(scope, path, FileAccess::List, O_RDONLY | O_DIRECTORY);
  if (opened.refused) notAllowed();
  if (opened.error) throwOsError(kReadDirFailed, path, opened.error);
  // closedir is the deleter; until fdopendir succeeds, opened.fd still owns the descriptor and
  // closes it on the throw.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(opened.fd.get()), closedir);
  if (!dir) throwOsError(kReadDirFailed, path, errno);
  opened.fd.release();  // the folder stream owns it now
  const int dirFd = dirfd(dir.get());
  std::vector<std::pair<std::string, Json>> sorted;
  for (;;) {
    // errno is reset before each readdir, so a null result with errno 0 means the end and any
    // other errno a read error.
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) break;
    // The output name is made valid UTF-8, while fstatat below uses the raw d_name so the entry is
    // still found.
    const std::string name = validUtf8(entry->d_name);
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    // When the file system leaves out the type, an lstat fills it in; a failure or another kind
    // leaves all three flags false.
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
  // Sorted by the converted name in byte order, since readdir gives no order.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Json entries = Json::array();
  for (auto& [name, entry] : sorted) entries.push_back(std::move(entry));
  return entries;
}

}  // namespace ambrel::plugins::fs
