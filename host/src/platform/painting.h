#pragma once
// How WebKit paints the page's layers. With compositing, its Skia backend paints
// them through GL on the web process's main thread. Where no GPU can be opened,
// that GL is Mesa's software renderer: the same pixels made by the CPU, on the
// thread that also runs the page's scripts. WebKit's CPU painting, on painting
// threads of its own, is the faster road there; with a GPU, GL stays.

#include <string>
#include <vector>

namespace ambrel::platform {

struct PaintingEnvironment {
  const char* cpuRendering = nullptr;  // WEBKIT_SKIA_ENABLE_CPU_RENDERING, as set (null: unset)
  const char* softwareGl = nullptr;    // LIBGL_ALWAYS_SOFTWARE, as set (null: unset)
  bool gpuDevice = false;              // a GPU device node this user may open
};

// Whether the host asks WebKit to paint on the CPU: never where the variable is
// already set (the user's choice stands); where GL is software (forced, or no
// GPU device to open).
bool paintOnCpu(const PaintingEnvironment& env);

// Whether one of `nodes` (paths of GPU device nodes) can be opened for reading and writing.
bool anyGpuDevice(const std::vector<std::string>& nodes);

// Reads the environment and the GPU device nodes (/dev/dri/renderD*, /dev/nvidiactl)
// and sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 where paintOnCpu says so; the web
// process inherits it. Call before any thread starts.
void choosePainting();

}  // namespace ambrel::platform
