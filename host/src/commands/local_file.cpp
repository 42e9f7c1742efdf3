/*
 * readLocalFile and fileSize decode one "path" argument. On the calling thread they reject a path
 * with a NUL or one the scope refuses, then do the file access on the blocking pool through
 * onBlockingPool. Inside the job, the files helpers check the scope again against what is actually
 * opened, and a refusal there also answers kPathNotAllowed. onBlockingPool turns a thrown
 * exception or a spawn that could not run into a "background task failed" rejection.
 */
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
#include "framework/whole_file.h"

namespace ambrel::commands {
namespace {

// A NUL would end the name early at the system call, so such a path is refused before any scope
// check.
bool hasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Runs `job` on the blocking pool; any failure to finish it rejects with `prefix` + "background task failed".
void onBlockingPool(const Resolver& resolver, std::string prefix, std::function<void()> job) {
  // Copies the resolver and prefix, so it stays valid after this call returns; it handles both a
  // job that throws and a spawn that fails.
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

void readLocalFile(Request request, const FileScope& scope) {
  const auto args = decodeStringArgs(request, {"path"});
  if (!args) return;
  const Resolver resolver = request.resolver;
  std::string path = (*args)[0];
  if (hasNul(path)) {
    resolver.reject(std::string(kReadFailedPrefix) + kNulInPath);
    return;
  }
  // A cheap check before queueing work; readPermittedFile checks the opened file again.
  if (!scope.allows(path)) {
    resolver.reject(kPathNotAllowed);
    return;
  }
  // The scope is captured by reference, so it must outlive the queued job.
  onBlockingPool(resolver, kReadFailedPrefix, [resolver, &scope, path = std::move(path)] {
    files::WholeFile file = files::readPermittedFile(scope, path);
    if (file.refused) {
      resolver.reject(kPathNotAllowed);
      return;
    }
    if (!file.ok()) {
      resolver.reject(std::string(kReadFailedPrefix) + file.errorText());
      return;
    }
    resolver.resolveBytes(std::move(file.bytes));
  });
}

void fileSize(Request request, const FileScope& scope) {
  const auto args = decodeStringArgs(request, {"path"});
  if (!args) return;
  const Resolver resolver = request.resolver;
  std::string path = (*args)[0];
  // Built before the NUL check, so every failure message of this command names the path.
  const std::string prefix = statFailedPrefix(path);
  if (hasNul(path)) {
    resolver.reject(prefix + kNulInPath);
    return;
  }
  if (!scope.permits(path, FileAccess::Query)) {
    resolver.reject(kPathNotAllowed);
    return;
  }
  onBlockingPool(resolver, prefix, [resolver, prefix, &scope, path = std::move(path)] {
    std::uint64_t size = 0;
    const int error = files::statPermittedFile(scope, path, size);
    // statPermittedFile returns -2 for a scope refusal, another negative value for something that
    // is not a regular file, and a positive errno otherwise.
    if (error == -2) {
      resolver.reject(kPathNotAllowed);
      return;
    }
    if (error != 0) {
      resolver.reject(prefix + (error < 0 ? std::string(files::kNotRegularFile) : osErrorText(error)));
      return;
    }
    resolver.resolve(Json(size));
  });
}

}  // namespace ambrel::commands
