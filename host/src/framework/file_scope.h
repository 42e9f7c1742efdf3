#pragma once
// Which local paths the page may reach through the host, and for what. Safe to
// use from any thread.
//
// - The host's own folder (denyTree) is never reached, nor any folder above it
//   renamed or removed.
// - Inside the app's own folders (allowTree) the page may do anything but move
//   an entry into or out of them, or rename or remove such a folder itself.
// - In a folder the user granted (by picking or dropping a file in it, or
//   picking the folder) only regular PDF files, named "*.pdf" in any letter
//   case without a leading dot, may be read, written, created, renamed (to a
//   PDF name) and opened; their metadata may be queried. A granted folder
//   itself may be queried, created again where it was picked, opened and
//   revealed; nothing else in it is touched, and nothing in it is removed.
// - Only a regular PDF file (or a granted folder) is handed to the system's
//   default application.
// - In a database folder (reserveDatabaseFiles) the names of SQLite's files
//   (databaseFileName) are reached by no access at all: the SQL plugin's
//   databases and the journals beside them are its own.
//
// permits() checks a path as written (made absolute and lexically normal, with
// no ".." part) together with the forms it may take once links are resolved;
// the operations of scoped_files.h check again on the descriptor they opened,
// so a link swapped after the first check gains nothing.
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

enum class FileAccess {
  Query,       // exists, stat, lstat, file size
  Read,        // a file's content
  Write,       // create a file or replace or extend its content
  MakeFolder,  // mkdir
  Rename,      // either end of a rename
  Remove,
  List,        // a folder's entries
  Open,        // hand to the system's default application
  Reveal,      // show in the file manager
};

// What is at a path, as far as a rule cares.
enum class EntryKind { Unknown, Missing, File, Folder, Other };

class FileScope final {
 public:
  static constexpr int kVersion = 1;

  // Everything under `folder` (the app's own folders).
  void allowTree(const std::string& folder);
  // Never reachable, nor any entry under it (the host's own state).
  void denyTree(const std::string& folder);
  // The entries of `folder` named as SQLite's files (databaseFileName) are
  // never reachable, whatever the access.
  void reserveDatabaseFiles(const std::string& folder);

  // A picked or dropped item: a folder is granted as a folder; anything else
  // (also a file that does not exist yet, as a save dialog gives it) as a file
  // with its folder. True when the scope grew.
  bool grantPicked(const std::string& path);
  // The folder that holds `path` (a file named in the session database).
  bool grantFolderOf(const std::string& path);
  bool grantFolder(const std::string& path);

  // The rules above for `path` as written and its link-resolved forms. `kind`
  // is what is there when the caller knows it. The empty path passes (it names
  // nothing the system could open).
  bool permits(const std::string& path, FileAccess access, EntryKind kind = EntryKind::Unknown) const;
  // A rename from `from` to `to` stays on one side: both inside the app's own
  // folders or both outside them.
  bool sameSide(const std::string& from, const std::string& to) const;
  // Inside one of the app's own folders (as written and with links resolved).
  bool insideAppFolders(const std::string& path) const;
  // permits(path, FileAccess::Read).
  bool allows(const std::string& path) const { return permits(path, FileAccess::Read); }

  // The grants in their stored form, and back; fromJson adds to what is there
  // and refuses another version.
  nlohmann::json toJson() const;
  bool fromJson(const nlohmann::json& stored);

  // Runs after each grant that grew the scope (outside the lock), e.g. to store it.
  void onChange(std::function<void()> fn);

  // The folders granted so far (trees and folders), for start-up clean-ups.
  std::vector<std::string> folders() const;

  // "/a/./b//c/" -> "/a/b/c"; a relative path is taken from the working folder.
  // Empty for the empty path and for any path with a ".." part.
  static std::string normalize(const std::string& path);
  // "/a/b/../c" -> "/a/c" for an absolute path, lexically (a link's target
  // read against a real folder).
  static std::string collapseDots(const std::string& absolute);
  // "A-101.pdf", "x.PDF": not "", ".pdf", ".hidden.pdf" or "a.pdf.desktop".
  static bool isPdfName(const std::string& name);
  // A name of a database or of a file SQLite keeps beside one, in any letter
  // case: "*.db", and "*.db-" + anything ("-journal", "-wal", "-shm", the
  // super-journal "-mj" + digits).
  static bool isDatabaseFileName(const std::string& name);

 private:
  bool grant(std::set<std::string>& into, const std::string& path);
  bool permitsNormal(const std::string& normalPath, FileAccess access, EntryKind kind) const;  // lock held
  bool inTree(const std::string& normalPath) const;                                             // lock held
  void changed();

  mutable std::mutex mutex_;
  std::set<std::string> trees_;
  std::set<std::string> denied_;
  std::set<std::string> databaseFolders_;
  std::set<std::string> files_;
  std::set<std::string> folders_;
  std::function<void()> onChange_;
};

}  // namespace ambrel
