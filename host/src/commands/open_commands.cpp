#include "commands/open_commands.h"

#include "commands/local_file.h"
#include "framework/args.h"
#include "platform/file_manager.h"
#include "platform/open_path.h"

namespace ambrel::commands {
namespace {

template <typename Launch>
void openWith(const Request& request, const char* failedPrefix, Launch launch) {
  const auto args = decodeStringArgs(request, {"path"});
  if (!args) return;
  const std::string& path = (*args)[0];
  if (path.find('\0') != std::string::npos) {
    request.resolver.reject(std::string(failedPrefix) + kNulInPath);
    return;
  }
  if (const auto error = launch(path)) {
    request.resolver.reject(std::string(failedPrefix) + *error);
    return;
  }
  request.resolver.resolve(nullptr);
}

}  // namespace

void openPathExternal(Request request) { openWith(request, kOpenFailedPrefix, platform::openPath); }

void revealInFileManager(Request request) {
  openWith(request, kRevealFailedPrefix, platform::revealInFileManager);
}

}  // namespace ambrel::commands
