#pragma once
// Keeps the file scope's grants across runs in the host's own folder, which no
// page command reaches. A file an older version kept in the app folder is
// taken over at the first start and removed there once stored anew. When
// there is no file at all (a database of an older version), the grants come
// from the session database: the folders of its files and copies, and the
// stored output folder.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "framework/file_scope.h"

namespace ambrel {

inline constexpr const char* kFileScopeFileName = "file-scope.json";
inline constexpr const char* kSessionDatabaseFileName = "ambrel.db";

// The paths the session database names: originals, exported copies and the
// output folder. Empty when there is no database or it cannot be read.
struct SessionPaths final {
  std::vector<std::string> files;
  std::vector<std::string> folders;
};
SessionPaths readSessionPaths(const std::filesystem::path& database);

class FileScopeStore final {
 public:
  // `stateDir` holds the stored scope; `appDir` the session database (and the
  // stored scope of older versions).
  FileScopeStore(FileScope& scope, std::filesystem::path stateDir, std::filesystem::path appDir);

  // Loads the stored grants (with those of an older version's file), or takes
  // them from the session database. Before the page loads; answers whether
  // the file must be written (it did not exist, or an old one was found).
  bool load();
  // Writes the grants as they are now (any thread; one write at a time); the
  // older version's file goes once they are stored.
  void save();

  const std::filesystem::path& file() const { return file_; }

 private:
  FileScope& scope_;
  std::filesystem::path stateDir_;
  std::filesystem::path appDir_;
  std::filesystem::path file_;
  std::filesystem::path legacyFile_;
  std::mutex writing_;
  bool legacyFound_ = false;
};

}  // namespace ambrel
