/*
 * Works out the app's per-user folders under the XDG base directories and turns them into the
 * page's file scope. homeDir supplies the fallback base for xdgDir, declareAppFolders builds the
 * six folders only when all four bases resolve, and addAppFolders walks entries() to allow the
 * page's folders and deny every other one.
 */
#include "framework/app_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace ambrel {

std::optional<std::filesystem::path> homeDir() {
  // An empty HOME is treated like a missing one and falls through to the password database.
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return std::filesystem::path(pw->pw_dir);
  return std::nullopt;
}

namespace {

std::optional<std::filesystem::path> xdgDir(const char* variable, const char* fallback, const std::string& identifier) {
  // Only an absolute value is used: with XDG_DATA_HOME=data and HOME=/home/u, identifier "app"
  // gives /home/u/.local/share/app.
  if (const char* value = std::getenv(variable); value && value[0] == '/') return std::filesystem::path(value) / identifier;
  const auto home = homeDir();
  if (!home) return std::nullopt;
  return *home / fallback / identifier;
}

}  // namespace

std::optional<std::filesystem::path> userConfigDir(const std::string& identifier) {
  return xdgDir("XDG_CONFIG_HOME", ".config", identifier);
}
std::optional<std::filesystem::path> userDataDir(const std::string& identifier) {
  return xdgDir("XDG_DATA_HOME", ".local/share", identifier);
}
std::optional<std::filesystem::path> userCacheDir(const std::string& identifier) {
  return xdgDir("XDG_CACHE_HOME", ".cache", identifier);
}
std::optional<std::filesystem::path> userStateDir(const std::string& identifier) {
  return xdgDir("XDG_STATE_HOME", ".local/state", identifier);
}

std::vector<AppFolder> AppFolders::entries() const {
  return {
      {FolderOwner::Page, pageData},      {FolderOwner::Page, pageCache},  {FolderOwner::Databases, databases},
      {FolderOwner::WebKit, webData},     {FolderOwner::WebKit, webCache}, {FolderOwner::Host, hostState},
  };
}

std::optional<AppFolders> declareAppFolders(const std::string& identifier) {
  const auto config = userConfigDir(identifier), data = userDataDir(identifier), cache = userCacheDir(identifier),
             state = userStateDir(identifier);
  // Any unresolved base makes the whole result nullopt; without a home folder it still succeeds
  // when all four XDG variables hold absolute paths.
  if (!config || !data || !cache || !state) return std::nullopt;
  return AppFolders{
      .pageData = *data / "page",
      .pageCache = *cache / "page",
      .databases = *config,
      .webData = *data / "webkit",
      .webCache = *cache / "webkit",
      .hostState = *state,
  };
}

void addAppFolders(FileScope& scope, const AppFolders& folders) {
  for (const AppFolder& folder : folders.entries()) {
    // Only Page folders are allowed; Databases, WebKit and Host folders are all denied.
    if (folder.owner == FolderOwner::Page) scope.allowTree(folder.path.string());
    else scope.denyTree(folder.path.string());
  }
}

}  // namespace ambrel
