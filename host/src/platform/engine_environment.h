#pragma once
// Settings the web engine reads from the environment, fixed before any thread
// starts (its processes inherit them).

#include <filesystem>

namespace ambrel::platform {

// True when `driDir` holds a GPU render node (renderD*) this process may open.
bool hasGpuRenderNode(const std::filesystem::path& driDir);

// Without a GPU render node Mesa's GL is software (llvmpipe): there WebKit's
// layers are painted by Skia on the CPU instead of through that GL, which
// costs the same CPU work plus a shader JIT and copies of every texture.
// With a render node (a real GPU) nothing changes; a value the user set stays.
void prepareEngineEnvironment();

}  // namespace ambrel::platform
