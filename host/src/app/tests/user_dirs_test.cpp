/*
 * Tests that the user folder functions take an absolute XDG_*_HOME value as the base folder, and
 * otherwise fall back to the usual folder under HOME, then append the application id. ScopedEnv
 * sets each variable for one loop pass and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "app/application.h"

namespace ambrel {
namespace {

// Sets or clears environment variables for one test and puts them back after.
class ScopedEnv final {
 public:
  // A null value unsets the variable; the earlier value, if any, is saved first.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // Restores the saved value, or unsets the variable if it was unset before.
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserDirs, XdgFoldersWinOverTheHomeDefaults) {
  const char* id = "com.fendrowlabs.ambrel";
  struct Case {
    const char* xdgConfig;
    const char* xdgData;
    const char* xdgCache;
    const char* xdgState;
    std::string config, data, cache, state;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, "/home/u/.config/", "/home/u/.local/share/", "/home/u/.cache/",
       "/home/u/.local/state/"},
      {"/x/conf", "/x/data", "/x/cache", "/x/state", "/x/conf/", "/x/data/", "/x/cache/", "/x/state/"},
      // A relative XDG value is not a valid base folder and is ignored.
      {"conf", "", "rel/cache", "st", "/home/u/.config/", "/home/u/.local/share/", "/home/u/.cache/",
       "/home/u/.local/state/"},
  };
  // HOME is fixed so the expected defaults do not depend on the machine.
  const ScopedEnv home("HOME", "/home/u");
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

}  // namespace
}  // namespace ambrel
