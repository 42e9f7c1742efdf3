#pragma once
// Lexical operations on POSIX paths; none of them touches the file system.

#include <optional>
#include <string>
#include <vector>

namespace ambrel::plugins::path_ops {

// Collapses "//", "." and "name/.."; keeps leading ".." of a relative path;
// "/.." stays "/"; the empty path is ".". No trailing separator except "/".
std::string normalize(const std::string& path);
// Components joined by "/" and normalized; "." when all are empty.
std::string join(const std::vector<std::string>& parts);
// From the right, up to the first absolute component; relative results are
// taken against `cwd`.
std::string resolve(const std::vector<std::string>& parts, const std::string& cwd);
bool isAbsolute(const std::string& path);
// Last component (trailing separators ignored), without `ext` when it ends with
// it; nullopt for "/" and the empty path.
std::optional<std::string> basename(const std::string& path, const std::string& ext = "");
// Everything before the last component: "/a/b" -> "/a", "/a" -> "/", "a" -> ".".
std::string dirname(const std::string& path);
// Extension of the last component without its dot ("a.tar.gz" -> "gz"); nullopt
// when it has none (".profile" has none).
std::optional<std::string> extname(const std::string& path);

}  // namespace ambrel::plugins::path_ops
