#pragma once
// The texts fs commands reject with: the action, the path(s), then the
// system's error ("No such file or directory (os error 2)").

#include <stdexcept>
#include <string>

namespace ambrel::plugins::fs {

inline constexpr const char* kNotAbsolute = "path must be absolute: ";
inline constexpr const char* kTargetExists = "the new path already exists";
inline constexpr const char* kCheckExistsFailed = "failed to check if path exists: ";
inline constexpr const char* kReadFailed = "failed to read file at path: ";
inline constexpr const char* kWriteFailed = "failed to write file at path: ";
inline constexpr const char* kMkdirFailed = "failed to create directory at path: ";
inline constexpr const char* kStatFailed = "failed to get metadata of path: ";
inline constexpr const char* kRemoveFailed = "failed to remove path: ";
inline constexpr const char* kReadDirFailed = "failed to read directory at path: ";

class FsError final : public std::runtime_error {
 public:
  explicit FsError(const std::string& text, int errnum = 0) : std::runtime_error(text), errnum_(errnum) {}
  // The system error behind the text, 0 when there is none.
  int errnum() const { return errnum_; }

 private:
  int errnum_;
};

// "{action}{path}: {system error text of errnum}"
[[noreturn]] void throwOsError(const std::string& action, const std::string& path, int errnum);

// "failed to rename old path: {from} to new path: {to}: {reason}"
std::string renameFailure(const std::string& from, const std::string& to, const std::string& reason);
// "failed to copy file from path: {from} to path: {to}: {reason}"
std::string copyFailure(const std::string& from, const std::string& to, const std::string& reason);

}  // namespace ambrel::plugins::fs
