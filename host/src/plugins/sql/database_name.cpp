/*
 * Maps a page's "sqlite:" database name to a file in the app folder, or builds the refusal text
 * when the name is not accepted.
 */
#include "plugins/sql/database_name.h"

#include <string_view>

namespace ambrel::plugins::sql {

std::string invalidDatabaseName(const std::string& db) {
  std::string shown;
  // A NUL is shown as "\0" so the refusal text stays printable and is not cut at the NUL.
  for (char c : db) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return std::string(kInvalidDatabaseName) + " " + shown + R"(: only "sqlite:" and a plain name ending in ".db" (a file in the app folder) may be opened)";
}

std::optional<std::filesystem::path> resolveDatabasePath(const std::filesystem::path& folder,
                                                         const std::string& db) {
  const std::string_view prefix = kDatabasePrefix;
  if (db.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string_view name = std::string_view(db).substr(prefix.size());
  // The size check refuses a bare ".db", and the dot check refuses a hidden name such as ".x.db".
  if (name.size() <= 3 || name.front() == '.' || !name.ends_with(".db")) return std::nullopt;
  // The view has an explicit length of 3 so the NUL is one of the searched characters.
  // "sqlite:a/b.db" returns nullopt here.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return std::nullopt;
  return folder / std::filesystem::path(std::string(name));
}

}  // namespace ambrel::plugins::sql
