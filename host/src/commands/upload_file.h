#pragma once
#include "framework/host_config.h"
#include "framework/plugin.h"

namespace ambrel::commands {

// upload_file {path, url, contentType}: one PUT of the file to a signed URL.
void uploadFile(Request request, const HostConfig& config);

}  // namespace ambrel::commands
