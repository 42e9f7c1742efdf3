/*
 * Builds the error texts of fs commands. throwOsError joins the action, the path and the system
 * text for errnum, and keeps errnum in the FsError; the two failure helpers format the rename and
 * copy messages.
 */
#include "plugins/fs/fs_error.h"

#include "framework/system_error.h"

namespace ambrel::plugins::fs {

void throwOsError(const std::string& action, const std::string& path, int errnum) {
  throw FsError(action + path + ": " + osErrorText(errnum), errnum);
}

std::string renameFailure(const std::string& from, const std::string& to, const std::string& reason) {
  return "failed to rename old path: " + from + " to new path: " + to + ": " + reason;
}

std::string copyFailure(const std::string& from, const std::string& to, const std::string& reason) {
  return "failed to copy file from path: " + from + " to path: " + to + ": " + reason;
}

}  // namespace ambrel::plugins::fs
