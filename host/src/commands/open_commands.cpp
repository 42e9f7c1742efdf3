/*
 * Both commands share allowedPath, which decodes "path", rejects a NUL or a scope refusal, and
 * answers the request itself whenever it returns nullopt. openPathExternal opens the item with
 * O_PATH through openPermitted, which checks the scope again, and hands the item's real path to
 * platform::openPath. revealInFileManager passes the checked path to the file manager and answers
 * from its callback.
 */
#include "commands/open_commands.h"

#include <fcntl.h>

#include "commands/local_file.h"
#include "framework/args.h"
#include "framework/scoped_files.h"
#include "framework/system_error.h"
#include "platform/file_manager.h"
#include "platform/open_path.h"

namespace ambrel::commands {
namespace {

// The decoded path, or nullopt once the request has been rejected.
std::optional<std::string> allowedPath(const Request& request, const FileScope& scope, FileAccess access,
                                       const char* failedPrefix) {
  const auto args = decodeStringArgs(request, {"path"});
  if (!args) return std::nullopt;
  const std::string& path = (*args)[0];
  // The NUL message carries the calling command's prefix, so each command keeps its own error
  // wording.
  if (path.find('\0') != std::string::npos) {
    request.resolver.reject(std::string(failedPrefix) + kNulInPath);
    return std::nullopt;
  }
  if (!scope.permits(path, access)) {
    request.resolver.reject(kPathNotAllowed);
    return std::nullopt;
  }
  return path;
}

}  // namespace

void openPathExternal(Request request, const FileScope& scope) {
  const auto path = allowedPath(request, scope, FileAccess::Open, kOpenFailedPrefix);
  if (!path) return;
  // What is handed over is the checked item's real path, not the name as sent.
  const files::OpenedFile opened = files::openPermitted(scope, *path, FileAccess::Open, O_PATH);
  if (opened.refused) {
    request.resolver.reject(kPathNotAllowed);
    return;
  }
  if (opened.error) {
    request.resolver.reject(kOpenFailedPrefix + osErrorText(opened.error));
    return;
  }
  // A returned string is the system's error; no value means the request was accepted.
  if (const auto error = platform::openPath(opened.realPath)) {
    request.resolver.reject(kOpenFailedPrefix + *error);
    return;
  }
  request.resolver.resolve(nullptr);
}

void revealInFileManager(Request request, const FileScope& scope) {
  const auto path = allowedPath(request, scope, FileAccess::Reveal, kRevealFailedPrefix);
  if (!path) return;
  // The callback keeps its own copy of the resolver, since it may run after this function has
  // returned.
  platform::revealInFileManager(*path, [resolver = request.resolver](std::optional<std::string> error) {
    if (error) {
      resolver.reject(kRevealFailedPrefix + *error);
      return;
    }
    resolver.resolve(nullptr);
  });
}

}  // namespace ambrel::commands
