#pragma once
// open_path_external and reveal_in_file_manager: inline on the main loop; they
// answer once the system has accepted the request and never wait for the
// started application.

#include "framework/bridge.h"
#include "framework/file_scope.h"

namespace ambrel::commands {

inline constexpr const char* kOpenFailedPrefix = "open failed: ";
inline constexpr const char* kRevealFailedPrefix = "reveal failed: ";

// Both refuse a path outside `scope` (kPathNotAllowed).
void openPathExternal(Request request, const FileScope& scope);
// Answers once the file manager took the request (or the fallback launched);
// the file manager is asked asynchronously, so the main loop never waits on it.
void revealInFileManager(Request request, const FileScope& scope);

}  // namespace ambrel::commands
