#include "commands/upload_file.h"

namespace ambrel::commands {

void uploadFile(Request request, const HostConfig&) { request.resolver.reject("upload_file is not supported yet"); }

}  // namespace ambrel::commands
