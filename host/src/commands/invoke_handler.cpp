#include "commands/invoke_handler.h"

namespace ambrel::commands {

bool invokeHandler(Request, AppContext&) { return false; }

}  // namespace ambrel::commands
