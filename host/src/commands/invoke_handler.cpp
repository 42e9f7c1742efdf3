/*
 * Routes a request by its name to one of the five command handlers. Each handler gets the
 * application's file scope, and upload_file also gets the host config. The chosen handler takes
 * ownership of the request and answers through its resolver.
 */
#include "commands/invoke_handler.h"

#include <string_view>

#include "commands/local_file.h"
#include "commands/open_commands.h"
#include "commands/upload_file.h"

namespace ambrel::commands {

bool invokeHandler(Request request, AppContext& app) {
  const std::string_view name = request.name;
  if (name == "read_local_file") {
    readLocalFile(std::move(request), app.fileScope());
  } else if (name == "file_size") {
    fileSize(std::move(request), app.fileScope());
  } else if (name == "upload_file") {
    uploadFile(std::move(request), app.config(), app.fileScope());
  } else if (name == "open_path_external") {
    openPathExternal(std::move(request), app.fileScope());
  } else if (name == "reveal_in_file_manager") {
    revealInFileManager(std::move(request), app.fileScope());
  } else {
    // The request is left unanswered and unmoved, so the caller can answer it.
    return false;
  }
  return true;
}

}  // namespace ambrel::commands
