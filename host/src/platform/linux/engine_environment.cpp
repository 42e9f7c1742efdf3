#include "platform/engine_environment.h"

#include <glib.h>
#include <unistd.h>

#include <string>
#include <system_error>

namespace ambrel::platform {
namespace {

constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
// The device WebKit is told to render with: the user names the GPU there.
constexpr const char* kRenderDevice = "WEBKIT_WEB_RENDER_DEVICE_FILE";

}  // namespace

bool hasGpuRenderNode(const std::filesystem::path& driDir) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(driDir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("renderD", 0) == 0 && ::access(it->path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

void prepareEngineEnvironment() {
  if (g_getenv(kCpuPainting) || g_getenv(kRenderDevice)) return;
  if (!hasGpuRenderNode("/dev/dri")) g_setenv(kCpuPainting, "1", FALSE);
}

}  // namespace ambrel::platform
