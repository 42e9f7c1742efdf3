#pragma once
// Keeps the file scope's grants across runs in the host's own folder, which no
// page command reaches, and takes grants from nowhere else. Only while that
// folder does not exist (the first start of a version that keeps it) are the
// grants taken over from an older version: its scope file in the app folder,
// else the folders of the session database's files and copies and the stored
// output folder. The folder comes into being with its first scope file in one
// step, so it exists only once the take-over is stored; a scope file missing
// from it later means no grants, never another take-over. No take-over grants
// the root, the home folder or a folder above it.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "framework/file_scope.h"

namespace ambrel {

inline constexpr const char* kFileScopeFileName = "file-scope.json";
inline constexpr const char* kSessionDatabaseFileName = "ambrel.db";

// The paths the session database names: originals, exported copies and the
// output folder. Read as the SQL plugin reads any database (defensive, with an
// untrusted schema, only its own files), read-only, with a time, row and size
// limit; empty when there is no database or it cannot be read whole.
struct SessionPaths final {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};
SessionPaths readSessionPaths(const std::filesystem::path& database);

class FileScopeStore final {
 public:
  // `stateDir` holds the stored scope; `appDir` the session database (and the
  // scope file of older versions); `home` is the user's home folder.
  FileScopeStore(FileScope& scope, std::filesystem::path stateDir, std::filesystem::path appDir,
                 std::filesystem::path home);

  // Before the page loads: the stored grants, or on the first start those
  // taken over, stored at once.
  void load();
  // Writes the grants as they are now (any thread; one write at a time).
  void save();

  const std::filesystem::path& file() const { return file_; }

 private:
  void takeOver();
  // The root, the home folder or a folder above it (or no known home).
  bool tooBroad(const std::string& folder) const;
  // Creates the host's folder holding the grants as they are now: they are
  // written into a new folder beside it, which is then renamed into place.
  bool createStateDir();

  FileScope& scope_;
  std::filesystem::path stateDir_;
  std::filesystem::path appDir_;
  std::string home_;
  std::filesystem::path file_;
  std::filesystem::path legacyFile_;
  std::mutex writing_;
};

}  // namespace ambrel
