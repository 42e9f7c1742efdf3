#include "platform/painting.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ambrel::platform {
namespace {

TEST(Painting, CpuPaintingOnlyWhereGlIsSoftwareAndTheUserChoseNothing) {
  struct Case {
    const char* what;
    PaintingEnvironment env;
    bool cpu;
  };
  const Case cases[] = {
      {"a GPU to open", {nullptr, nullptr, true}, false},
      {"no GPU to open", {nullptr, nullptr, false}, true},
      {"software GL forced beside a GPU", {nullptr, "1", true}, true},
      {"software GL forced, spelled true", {nullptr, "TRUE", true}, true},
      {"software GL not forced", {nullptr, "0", true}, false},
      {"the user asked for GL painting without a GPU", {"0", nullptr, false}, false},
      {"the user asked for CPU painting", {"1", nullptr, true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(paintOnCpu(c.env), c.cpu) << c.what;
}

TEST(Painting, AGpuDeviceCountsOnlyWhenItCanBeOpenedForReadingAndWriting) {
  const auto dir = std::filesystem::temp_directory_path() / ("ambrel-painting-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto open = (dir / "renderD128").string();
  const auto closed = (dir / "renderD129").string();
  std::ofstream(open).put('x');
  std::ofstream(closed).put('x');
  chmod(closed.c_str(), 0);
  const bool root = geteuid() == 0;  // root opens any node
  EXPECT_TRUE(anyGpuDevice({open}));
  EXPECT_FALSE(anyGpuDevice({(dir / "missing").string()}));
  EXPECT_EQ(anyGpuDevice({closed}), root);
  EXPECT_TRUE(anyGpuDevice({(dir / "missing").string(), open}));
  EXPECT_FALSE(anyGpuDevice({}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ambrel::platform
