#pragma once
#include "framework/plugin.h"

namespace ambrel::commands {

// The dispatcher of the five own commands. Returns false (without answering)
// for a name it does not know; the bridge then answers "Command {name} not found".
bool invokeHandler(Request request, AppContext& app);

}  // namespace ambrel::commands
