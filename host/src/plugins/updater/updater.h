#pragma once
// Checks the update manifest, downloads and verifies the package, and installs
// it over the running executable. Every call blocks: run it on the pool.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <functional>

#include "plugins/updater/manifest.h"

namespace ambrel::updater {

// Limits of what the update server may send.
inline constexpr std::size_t kMaxManifestSize = 1 << 20;
inline constexpr std::size_t kMaxPackageSize = 256u << 20;

struct GetProgress final {
  std::function<void(std::uint64_t contentLength)> started;  // 0 when unknown
  std::function<void(std::size_t chunkLength)> chunk;
};

// Every request goes out once through the process's HTTP client: https only,
// no redirect followed (a 3xx fails the call), bodies capped by the limits
// above. A package is accepted only when its minisign signature verifies and
// its trusted comment names the offered version (commentNamesVersion).

struct UpdaterOptions final {
  std::string endpoint;        // https URL of the manifest
  std::string pubkey;          // base64 of a minisign public-key file
  std::string currentVersion;
  std::string extraCaFile;     // trusted besides the system store (test and dev builds)
  std::string platformKey;     // manifest entry, e.g. "linux-x86_64"
  std::string installTarget;   // file the package replaces; empty: the running executable
  std::size_t maxPackageSize = kMaxPackageSize;
};

class Updater final {
 public:
  explicit Updater(UpdaterOptions options);

  struct CheckResult {
    std::optional<Manifest> update;  // set when the manifest offers a newer version
    std::string error;               // set when the check failed
  };
  CheckResult check() const;

  // Fetches the package and verifies its signature; on success `package` holds it.
  std::string download(const Manifest& update, const GetProgress& progress, std::vector<std::uint8_t>& package) const;

  // Replaces the install target atomically with `package` (executable bits set).
  std::string install(const std::vector<std::uint8_t>& package) const;

  const UpdaterOptions& options() const { return options_; }

 private:
  UpdaterOptions options_;
};

}  // namespace ambrel::updater
