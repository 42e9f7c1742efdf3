#include "platform/single_instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace ambrel::platform {
namespace {

constexpr const char* kIdentifier = "com.fendrowlabs.ambrel";

struct Home final {
  Home() {
    std::string name = (std::filesystem::temp_directory_path() / "ambrel-instance-XXXXXX").string();
    path = ::mkdtemp(name.data());
  }
  ~Home() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path stateDir() const { return path / ".local/state" / kIdentifier; }
  std::filesystem::path path;
};

TEST(SingleInstance, TheLockLiesBesideTheStateFolderWhichItLeavesUnmade) {
  Home home;
  EXPECT_EQ(instanceLockFile(home.stateDir()), home.path / ".local/state" / "com.fendrowlabs.ambrel.lock");
  auto first = claimPrimaryInstance(kIdentifier, instanceLockFile(home.stateDir()));
  ASSERT_TRUE(first);
  EXPECT_TRUE(std::filesystem::exists(instanceLockFile(home.stateDir())));
  EXPECT_FALSE(std::filesystem::exists(home.stateDir())) << "the state folder appears only with its first scope file";
}

TEST(SingleInstance, OneClaimPerHomeUntilItIsGiven) {
  Home home, other;
  const auto lock = instanceLockFile(home.stateDir());
  auto first = claimPrimaryInstance(kIdentifier, lock);
  ASSERT_TRUE(first);
  EXPECT_FALSE(claimPrimaryInstance(kIdentifier, lock)) << "a second start for the same home";
  EXPECT_TRUE(claimPrimaryInstance(kIdentifier, instanceLockFile(other.stateDir()))) << "another home";
  first.reset();
  EXPECT_TRUE(claimPrimaryInstance(kIdentifier, lock)) << "after the first one ended";
}

}  // namespace
}  // namespace ambrel::platform
