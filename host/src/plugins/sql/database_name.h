#pragma once
// "sqlite:" + file name → a file inside the per-user application folder. Names
// that are paths, or that would leave that folder, are refused.

#include <filesystem>
#include <optional>
#include <string>

namespace ambrel::plugins::sql {

inline constexpr const char* kDatabasePrefix = "sqlite:";
inline constexpr const char* kInvalidDatabaseName = "invalid database name";

// The database file for `db` inside `folder`, or nullopt when `db` is not
// "sqlite:" followed by a plain file name (no separator, NUL, "." or "..").
std::optional<std::filesystem::path> resolveDatabasePath(const std::filesystem::path& folder,
                                                         const std::string& db);

}  // namespace ambrel::plugins::sql
