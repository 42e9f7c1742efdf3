#include "commands/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>

#include "framework/args.h"
#include "framework/system_error.h"
#include "framework/tasks.h"

namespace ambrel::commands {
namespace {

// The whole file, or the errno of the failed open or read.
struct ReadResult final {
  Bytes bytes;
  int error = 0;
};

ReadResult readWhole(const std::string& path) {
  ReadResult result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    result.error = errno;
    return result;
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    result.bytes.reserve(static_cast<std::size_t>(info.st_size));
  }
  std::uint8_t chunk[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      result.bytes.insert(result.bytes.end(), chunk, chunk + n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      result.error = errno;
      result.bytes = {};
      break;
    }
  }
  ::close(fd);
  return result;
}

bool hasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Runs `job` on the blocking pool; any failure to finish it rejects with `prefix` + "background task failed".
void onBlockingPool(const Resolver& resolver, std::string prefix, std::function<void()> job) {
  auto fail = [resolver, prefix] { resolver.reject(prefix + kBackgroundTaskFailed); };
  tasks::spawnBlocking(
      [job = std::move(job), fail] {
        try {
          job();
        } catch (...) {
          fail();
        }
      },
      fail);
}

}  // namespace

std::string statFailedPrefix(const std::string& path) { return "Failed to stat " + path + ": "; }

void readLocalFile(Request request) {
  const auto args = decodeStringArgs(request, {"path"});
  if (!args) return;
  const Resolver resolver = request.resolver;
  std::string path = (*args)[0];
  if (hasNul(path)) {
    resolver.reject(std::string(kReadFailedPrefix) + kNulInPath);
    return;
  }
  onBlockingPool(resolver, kReadFailedPrefix, [resolver, path = std::move(path)] {
    ReadResult result = readWhole(path);
    if (result.error != 0) {
      resolver.reject(std::string(kReadFailedPrefix) + osErrorText(result.error));
      return;
    }
    resolver.resolveBytes(std::move(result.bytes));
  });
}

void fileSize(Request request) {
  const auto args = decodeStringArgs(request, {"path"});
  if (!args) return;
  const Resolver resolver = request.resolver;
  std::string path = (*args)[0];
  const std::string prefix = statFailedPrefix(path);
  if (hasNul(path)) {
    resolver.reject(prefix + kNulInPath);
    return;
  }
  onBlockingPool(resolver, prefix, [resolver, prefix, path = std::move(path)] {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      resolver.reject(prefix + osErrorText(errno));
      return;
    }
    resolver.resolve(Json(static_cast<std::uint64_t>(info.st_size)));
  });
}

}  // namespace ambrel::commands
