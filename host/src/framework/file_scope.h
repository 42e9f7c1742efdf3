#pragma once
// Which local paths the page may reach through the host: the app's own folders
// (whole trees), and what the user picked in a dialog or dropped on the window
// with the folders of those files (the folder itself and its direct entries,
// where renames and exports happen). Everything else is refused with
// kPathNotAllowed. Safe to use from any thread.
//
// A path is checked twice: as written (made absolute and lexically normal) and
// with the symbolic links of its folder resolved (and of the item itself when
// it is a link), so a link cannot lead out of the scope.
//
// Stored form (the grants only; the app's folders are set at start-up):
//   {"version": 1, "files": ["/a/b.pdf", ...], "folders": ["/a", ...]}

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ambrel {

inline constexpr const char* kPathNotAllowed = "path not allowed";

class FileScope final {
 public:
  static constexpr int kVersion = 1;

  // Everything under `folder` (the app's own folders).
  void allowTree(const std::string& folder);
  // Never reachable, even inside an allowed tree (the stored scope itself).
  void deny(const std::string& path);

  // A picked or dropped item: a folder is granted as a folder; anything else
  // (also a file that does not exist yet, as a save dialog gives it) as a file
  // with its folder. True when the scope grew.
  bool grantPicked(const std::string& path);
  // The folder that holds `path` (a file named in the session database).
  bool grantFolderOf(const std::string& path);
  bool grantFolder(const std::string& path);

  // The empty path passes (it names nothing the system could open).
  bool allows(const std::string& path) const;

  // The grants in their stored form, and back; fromJson refuses another version.
  nlohmann::json toJson() const;
  bool fromJson(const nlohmann::json& stored);

  // Runs after each grant that grew the scope (outside the lock), e.g. to store it.
  void onChange(std::function<void()> fn);

  // The folders granted so far (trees and folders), for start-up clean-ups.
  std::vector<std::string> folders() const;

  // "/a/./b/../c" -> "/a/c"; a relative path is taken from the working folder.
  static std::string normalize(const std::string& path);

 private:
  bool grant(std::set<std::string>& into, const std::string& path);
  bool inScope(const std::string& normalPath) const;  // lock held
  void changed();

  mutable std::mutex mutex_;
  std::set<std::string> trees_;
  std::set<std::string> denied_;
  std::set<std::string> files_;
  std::set<std::string> folders_;
  std::function<void()> onChange_;
};

}  // namespace ambrel
