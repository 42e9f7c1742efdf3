#include "platform/engine_environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ambrel::platform {
namespace {

struct Folder final {
  Folder() {
    std::string name = (std::filesystem::temp_directory_path() / "ambrel-dri-XXXXXX").string();
    path = ::mkdtemp(name.data());
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path, ec);
  }
  void add(const std::string& name, mode_t mode) const {
    std::ofstream(path / name).put('\0');
    ::chmod((path / name).c_str(), mode);
  }
  std::filesystem::path path;
};

TEST(EngineEnvironment, OnlyARenderNodeThisProcessMayOpenCountsAsAGpu) {
  const bool root = ::geteuid() == 0;  // root opens a node whatever its mode
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, mode_t>> entries;
    bool gpu;
  };
  const std::vector<Case> cases = {
      {"no devices", {}, false},
      {"a display card only", {{"card0", 0666}}, false},
      {"a render node", {{"card0", 0666}, {"renderD128", 0666}}, true},
      {"a render node it may not open", {{"renderD128", 0000}}, root},
      {"a second render node it may open", {{"renderD128", 0000}, {"renderD129", 0666}}, true},
  };
  for (const auto& c : cases) {
    Folder dri;
    for (const auto& [name, mode] : c.entries) dri.add(name, mode);
    EXPECT_EQ(hasGpuRenderNode(dri.path), c.gpu) << c.what;
  }
  EXPECT_FALSE(hasGpuRenderNode(Folder().path / "missing")) << "no /dev/dri at all";
}

TEST(EngineEnvironment, PaintsOnTheCpuOnlyWithoutAGpuAndKeepsWhatTheUserSet) {
  const bool gpu = hasGpuRenderNode("/dev/dri");
  struct Case {
    const char* what;
    const char* cpuPainting;   // the variable before, nullptr: unset
    const char* renderDevice;  // WEBKIT_WEB_RENDER_DEVICE_FILE before
    const char* expected;      // the variable after, nullptr: unset
  };
  const std::vector<Case> cases = {
      {"nothing set", nullptr, nullptr, gpu ? nullptr : "1"},
      {"the user's own value", "0", nullptr, "0"},
      {"a render device the user named", nullptr, "/dev/dri/renderD128", nullptr},
  };
  for (const auto& c : cases) {
    ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    ::unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
    if (c.cpuPainting) ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", c.cpuPainting, 1);
    if (c.renderDevice) ::setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", c.renderDevice, 1);
    prepareEngineEnvironment();
    const char* after = std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
    if (c.expected) {
      ASSERT_NE(after, nullptr) << c.what;
      EXPECT_STREQ(after, c.expected) << c.what;
    } else {
      EXPECT_EQ(after, nullptr) << c.what;
    }
  }
  ::unsetenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  ::unsetenv("WEBKIT_WEB_RENDER_DEVICE_FILE");
}

}  // namespace
}  // namespace ambrel::platform
