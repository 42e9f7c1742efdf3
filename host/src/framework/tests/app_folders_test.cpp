/*
 * Tests the per-user config, data, cache and state folders, and how declareAppFolders and
 * addAppFolders set up a FileScope. ScopedEnv sets HOME and each XDG variable for one case and
 * restores it on destruction, so each loop iteration sees only its own environment. The second
 * test runs through layouts where the XDG folders differ, coincide or overlap. It checks that
 * page-owned folders are writable unless they lie inside another owner's folder, and that the
 * other owners' folders stay out of reach even after grants name them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "framework/app_folders.h"
#include "framework/file_scope.h"

namespace ambrel {
namespace {

// Sets or clears environment variables for one test and puts them back after.
class ScopedEnv final {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv runs, since the pointer getenv returned may not
    // survive the change.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value removes the variable for the test.
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppFolders, XdgFoldersWinOverTheHomeDefaults) {
  const char* id = "com.fendrowlabs.ambrel";
  struct Case {
    const char* xdgConfig;
    const char* xdgData;
    const char* xdgCache;
    const char* xdgState;
    std::string config, data, cache, state;
  };
  // The expected bases end in "/" and the id is appended: with XDG_CONFIG_HOME=/x/conf,
  // userConfigDir gives "/x/conf/" + id.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "/home/u/.config/", "/home/u/.local/share/", "/home/u/.cache/",
       "/home/u/.local/state/"},
      {"/x/conf", "/x/data", "/x/cache", "/x/state", "/x/conf/", "/x/data/", "/x/cache/", "/x/state/"},
      // A relative XDG value is not a valid base folder and is ignored.
      {"conf", "", "rel/cache", "st", "/home/u/.config/", "/home/u/.local/share/", "/home/u/.cache/",
       "/home/u/.local/state/"},
  };
  const ScopedEnv home("HOME", "/home/u");
  // HOME is set once outside the loop. The XDG variables are set per case and restored at the end
  // of each iteration, in reverse order of construction.
  for (const Case& c : cases) {
    const ScopedEnv config("XDG_CONFIG_HOME", c.xdgConfig);
    const ScopedEnv data("XDG_DATA_HOME", c.xdgData);
    const ScopedEnv cache("XDG_CACHE_HOME", c.xdgCache);
    const ScopedEnv state("XDG_STATE_HOME", c.xdgState);
    EXPECT_EQ(userConfigDir(id), c.config + id);
    EXPECT_EQ(userDataDir(id), c.data + id);
    EXPECT_EQ(userCacheDir(id), c.cache + id);
    EXPECT_EQ(userStateDir(id), c.state + id);
  }
}

bool inOrUnder(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // lexically_relative gives "b" for /a/b under /a, "." for /a itself, and a path starting with
  // ".." for /c, so a folder counts as in or under itself.
  const auto rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

TEST(AppFolders, NoComponentKeepsAFolderInThePagesAndTheScopeHoldsOnlyThePagesOwn) {
  const char* id = "com.fendrowlabs.ambrel";
  struct Case {
    const char *config, *data, *cache, *state;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr},
      {"/x/conf", "/x/data", "/x/cache", "/x/state"},
      // One folder for all of them.
      {"/x/all", "/x/all", "/x/all", "/x/all"},
      {"/x/conf", "/x/conf", "/x/conf", "/x/state"},
  };
  const ScopedEnv home("HOME", "/home/u");
  for (const Case& c : cases) {
    const ScopedEnv config("XDG_CONFIG_HOME", c.config);
    const ScopedEnv data("XDG_DATA_HOME", c.data);
    const ScopedEnv cache("XDG_CACHE_HOME", c.cache);
    const ScopedEnv state("XDG_STATE_HOME", c.state);
    const auto folders = declareAppFolders(id);
    ASSERT_TRUE(folders);
    const std::string label = std::string("config ") + (c.config ? c.config : "default") + ", data " +
                              (c.data ? c.data : "default");
    EXPECT_EQ(folders->databases, *userConfigDir(id)) << "the session database stays where it was";
    EXPECT_EQ(folders->hostState, *userStateDir(id)) << "the stored grants stay where they were";
    FileScope scope;
    addAppFolders(scope, *folders);
    for (const AppFolder& entry : folders->entries()) {
      const std::string inside = (entry.path / "any-name").string();
      if (entry.owner == FolderOwner::Page) {
        // A page folder inside another owner's (one XDG folder for all) is out of reach too: it fails closed.
        bool insideAnother = false;
        for (const AppFolder& other : folders->entries()) {
          if (other.owner == FolderOwner::Page) continue;
          // No folder of another owner may lie inside a page folder. The reverse is allowed, but
          // it makes the page folder unreachable.
          EXPECT_FALSE(inOrUnder(other.path, entry.path)) << label << ": " << other.path << " in " << entry.path;
          insideAnother = insideAnother || inOrUnder(entry.path, other.path);
        }
        // In the case with one folder for all, every page folder equals another owner's folder and
        // so counts as inside it; a write there must be refused.
        EXPECT_EQ(scope.permits(inside, FileAccess::Write), !insideAnother) << label << " " << inside;
        continue;
      }
      // Out of reach, also where a grant would name a folder or a file there.
      scope.grantFolder(entry.path.string());
      scope.grantPicked((entry.path / "x.pdf").string());
      for (const FileAccess access : {FileAccess::Write, FileAccess::Read, FileAccess::Query, FileAccess::MakeFolder})
        EXPECT_FALSE(scope.permits(inside + "-journal", access)) << label << " " << inside;
      EXPECT_FALSE(scope.permits((entry.path / "x.pdf").string(), FileAccess::Write)) << label << " " << entry.path;
      EXPECT_FALSE(scope.permits(entry.path.parent_path().string(), FileAccess::Rename)) << label << " " << entry.path;
    }
  }
}

}  // namespace
}  // namespace ambrel
