#include "app/older_layout.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "plugins/fs/atomic_file_writer.h"
#include "plugins/window_state/window_state.h"

namespace ambrel {
namespace {

namespace fs = std::filesystem;

fs::file_type typeOf(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

// The content of the regular file at `path` (never through a link); nullopt otherwise.
std::optional<std::string> readRegularFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    text.emplace();
    char buffer[64 * 1024];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text->append(buffer, static_cast<std::size_t>(n));
    if (n < 0) text.reset();
  }
  ::close(fd);
  return text;
}

void moveWindowState(const fs::path& from, const fs::path& hostState) {
  if (typeOf(hostState) != fs::file_type::directory) return;
  const fs::path to = hostState / plugins::kWindowStateFileName;
  if (typeOf(to) != fs::file_type::not_found) return;
  const auto text = readRegularFile(from);
  if (!text) return;
  try {
    plugins::fs::AtomicFileWriter writer(to.string(), 0600);
    writer.write(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
    writer.commit();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[folders] window state not moved: %s\n", error.what());
    return;
  }
  std::error_code ec;
  fs::remove(from, ec);
}

bool isRollbackJournal(const std::string& name) { return name.ends_with("-journal"); }

void moveLocalStorage(const fs::path& from, const fs::path& webData) {
  if (typeOf(webData) != fs::file_type::not_found || typeOf(from) != fs::file_type::directory) return;
  std::error_code ec;
  fs::create_directories(webData.parent_path(), ec);
  // Built beside WebKit's folder and renamed into place whole, so that WebKit's
  // folder exists only with the storage in it.
  std::string staging = (webData.parent_path() / ("." + webData.filename().string() + "-XXXXXX")).string();
  if (!::mkdtemp(staging.data())) {
    std::fprintf(stderr, "[folders] local storage not moved: %s: %s\n", staging.c_str(), std::strerror(errno));
    return;
  }
  const fs::path into = fs::path(staging) / from.filename();
  if (::mkdir(into.c_str(), 0700) != 0) {
    std::fprintf(stderr, "[folders] local storage not moved: %s: %s\n", into.c_str(), std::strerror(errno));
    fs::remove_all(staging, ec);
    return;
  }
  std::vector<std::string> moved;
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    const std::string name = entry.path().filename().string();
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        isRollbackJournal(name))
      continue;
    if (::rename(entry.path().c_str(), (into / name).c_str()) == 0) moved.push_back(name);
  }
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, webData.c_str(), RENAME_NOREPLACE) != 0) {
    std::fprintf(stderr, "[folders] local storage not moved: %s: %s\n", webData.c_str(), std::strerror(errno));
    for (const auto& name : moved) ::rename((into / name).c_str(), (from / name).c_str());
    fs::remove_all(staging, ec);
    return;
  }
  ::rmdir(from.c_str());  // only when nothing stayed behind
}

}  // namespace

void moveOlderLayout(const OlderLayout& older, const AppFolders& folders) {
  moveWindowState(older.configDir / plugins::kWindowStateFileName, folders.hostState);
  moveLocalStorage(older.dataDir / "localstorage", folders.webData);
}

}  // namespace ambrel
