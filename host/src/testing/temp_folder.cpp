/*
 * Creates a uniquely named folder with mkdtemp, writes test files into it, and deletes it with all
 * its contents on destruction.
 */
#include "testing/temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace ambrel::testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ambrel-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in pattern's buffer in place, so pattern then holds the created
  // path.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // This restores owner access on the top folder only, so remove_all can enter it if a test
  // revoked it. Errors go to ec, so the destructor never throws.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempFolder::write(const std::string& name, const std::string& content) const {
  const auto file = path_ / name;
  std::error_code ec;
  // A failure here is ignored; the stream write then does nothing and the path is still returned.
  std::filesystem::create_directories(file.parent_path(), ec);
  std::ofstream(file, std::ios::binary) << content;
  return file;
}

}  // namespace ambrel::testing
