#pragma once
// Every folder the app keeps files in, each declared once with its one owner.
// The file scope is built from the page's entries alone, and WebKit (with
// libsoup's HSTS database), the SQL plugin, the window state and the stored
// grants take their folders from here, so no native component keeps a file
// where page code may write. No other entry lies in or under a page folder.
//
// Under the user's XDG folders, each joined with the identifier:
//   $XDG_DATA_HOME/ID/page     the page's own files (appData, appConfig, appLocalData, appLog)
//   $XDG_CACHE_HOME/ID/page    the page's cache (appCache)
//   $XDG_CONFIG_HOME/ID        the SQL plugin's databases
//   $XDG_DATA_HOME/ID/webkit   WebKit's website data (local storage and the like)
//   $XDG_CACHE_HOME/ID/webkit  WebKit's caches, libsoup's HSTS database among them
//   $XDG_STATE_HOME/ID         the host's own state: the stored grants, the window state

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "framework/file_scope.h"

namespace ambrel {

enum class FolderOwner { Page, Databases, WebKit, Host };

struct AppFolder final {
  FolderOwner owner;
  std::filesystem::path path;
};

struct AppFolders final {
  std::filesystem::path pageData;
  std::filesystem::path pageCache;
  std::filesystem::path databases;
  std::filesystem::path webData;
  std::filesystem::path webCache;
  std::filesystem::path hostState;

  // Each folder above with its owner.
  std::vector<AppFolder> entries() const;
};

// The folders of the app `identifier`; nullopt when no home folder is known.
std::optional<AppFolders> declareAppFolders(const std::string& identifier);

// The page's folders become the scope's own trees; every other owner's folder
// is out of the page's reach, also through a grant.
void addAppFolders(FileScope& scope, const AppFolders& folders);

// The user's home folder ($HOME, else the password database's); nullopt when none is known.
std::optional<std::filesystem::path> homeDir();

// The per-user base folders joined with `identifier`: $XDG_CONFIG_HOME (else
// ~/.config), $XDG_DATA_HOME (else ~/.local/share), $XDG_CACHE_HOME (else
// ~/.cache) and $XDG_STATE_HOME (else ~/.local/state). A relative XDG value is
// ignored. nullopt when no home folder is known.
std::optional<std::filesystem::path> userConfigDir(const std::string& identifier);
std::optional<std::filesystem::path> userDataDir(const std::string& identifier);
std::optional<std::filesystem::path> userCacheDir(const std::string& identifier);
std::optional<std::filesystem::path> userStateDir(const std::string& identifier);

}  // namespace ambrel
