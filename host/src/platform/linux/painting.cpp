#include "platform/painting.h"

#include <glob.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>

namespace ambrel::platform {
namespace {

constexpr const char* kCpuRendering = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
constexpr const char* kSoftwareGl = "LIBGL_ALWAYS_SOFTWARE";

// Mesa reads a boolean variable as true for 1, true, yes or y.
bool truthy(const char* value) {
  if (!value) return false;
  for (const char* yes : {"1", "true", "yes", "y"}) {
    if (strcasecmp(value, yes) == 0) return true;
  }
  return false;
}

std::vector<std::string> gpuDeviceNodes() {
  std::vector<std::string> nodes;
  glob_t found{};
  if (glob("/dev/dri/renderD*", 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) nodes.emplace_back(found.gl_pathv[i]);
  }
  globfree(&found);
  nodes.emplace_back("/dev/nvidiactl");
  return nodes;
}

}  // namespace

bool paintOnCpu(const PaintingEnvironment& env) {
  if (env.cpuRendering) return false;
  return truthy(env.softwareGl) || !env.gpuDevice;
}

bool anyGpuDevice(const std::vector<std::string>& nodes) {
  for (const auto& node : nodes) {
    if (access(node.c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

void choosePainting() {
  const PaintingEnvironment env{std::getenv(kCpuRendering), std::getenv(kSoftwareGl), anyGpuDevice(gpuDeviceNodes())};
  if (paintOnCpu(env)) setenv(kCpuRendering, "1", 0);
}

}  // namespace ambrel::platform
