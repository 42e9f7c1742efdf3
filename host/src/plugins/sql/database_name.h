#pragma once
// "sqlite:" + a plain database name ("ambrel.db") → a file inside the per-user
// application folder. Paths, and names that are not "*.db" files, are refused.

#include <filesystem>
#include <optional>
#include <string>

namespace ambrel::plugins::sql {

inline constexpr const char* kDatabasePrefix = "sqlite:";
inline constexpr const char* kInvalidDatabaseName = "invalid database name";

// The refusal of `db`: kInvalidDatabaseName, then what is accepted.
std::string invalidDatabaseName(const std::string& db);

// The database file for `db` inside `folder`, or nullopt when `db` is not
// "sqlite:" followed by a plain name ending in ".db" (no separator, NUL or
// leading dot).
std::optional<std::filesystem::path> resolveDatabasePath(const std::filesystem::path& folder,
                                                         const std::string& db);

}  // namespace ambrel::plugins::sql
