#pragma once
// open_path_external and reveal_in_file_manager: inline on the main loop; they
// answer once the system has accepted the request and never wait for the
// started application.

#include "framework/bridge.h"

namespace ambrel::commands {

inline constexpr const char* kOpenFailedPrefix = "open failed: ";
inline constexpr const char* kRevealFailedPrefix = "reveal failed: ";

void openPathExternal(Request request);
void revealInFileManager(Request request);

}  // namespace ambrel::commands
