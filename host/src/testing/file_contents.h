#pragma once
// Whole-file reads and writes for tests that look at what landed on disk.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ambrel::testing {

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes `content` to `path`, making its folders first.
inline void spit(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace ambrel::testing
