#pragma once
// Keeps the file scope's grants across runs in the app folder. When the file
// does not exist yet (the first start of this version, or a database of an
// older one), the grants come from the session database: the folders of its
// files and copies, and the stored output folder.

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
  // `appDir` holds the stored scope and the session database.
  FileScopeStore(FileScope& scope, std::filesystem::path appDir);

  // Loads the stored grants, or takes them from the session database. Before
  // the page loads; answers whether the file must be written (it did not exist).
  bool load();
  // Writes the grants as they are now (any thread; one write at a time).
  void save();

  const std::filesystem::path& file() const { return file_; }

 private:
  FileScope& scope_;
  std::filesystem::path appDir_;
  std::filesystem::path file_;
  std::mutex writing_;
};

}  // namespace ambrel
