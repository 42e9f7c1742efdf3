#include "app/host_main.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "app/application.h"

namespace ambrel {
namespace {

constexpr std::size_t kStartupStackSize = 8 * 1024 * 1024;

struct Startup final {
  std::optional<HostConfig> config;
  std::optional<AssetTable> assets;
};

void* buildConfiguration(void* data) {
  auto* startup = static_cast<Startup*>(data);
  pthread_setname_np(pthread_self(), "ambrel-startup");
  try {
    startup->config = makeHostConfig();
    startup->assets.emplace(embeddedFrontend());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kConfigurationFailed, e.what());
    std::fflush(stderr);
    std::_Exit(kConfigurationFailedExitCode);
  } catch (...) {
    std::fprintf(stderr, "%s\n", kConfigurationFailed);
    std::fflush(stderr);
    std::_Exit(kConfigurationFailedExitCode);
  }
  return nullptr;
}

[[noreturn]] void startupThreadFailed(int error) {
  std::fprintf(stderr, "%s: %s\n", kStartupThreadFailed, std::strerror(error));
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

int run() {
  Startup startup;
  pthread_attr_t attr;
  if (const int e = pthread_attr_init(&attr)) startupThreadFailed(e);
  if (const int e = pthread_attr_setstacksize(&attr, kStartupStackSize)) startupThreadFailed(e);
  pthread_t thread;
  if (const int e = pthread_create(&thread, &attr, buildConfiguration, &startup)) startupThreadFailed(e);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);

  Application app(std::move(*startup.config), std::move(*startup.assets));
  return app.run();
}

int hostMain() { return run(); }

int processEntry(int, char**) { return hostMain(); }

}  // namespace ambrel
