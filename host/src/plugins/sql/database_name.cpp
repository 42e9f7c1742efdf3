#include "plugins/sql/database_name.h"

#include <string_view>

namespace ambrel::plugins::sql {

std::optional<std::filesystem::path> resolveDatabasePath(const std::filesystem::path& folder,
                                                         const std::string& db) {
  const std::string_view prefix = kDatabasePrefix;
  if (db.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string_view name = std::string_view(db).substr(prefix.size());
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return std::nullopt;
  return folder / std::filesystem::path(std::string(name));
}

}  // namespace ambrel::plugins::sql
