#pragma once
// One running app per user home. The first start holds a lock file beside the
// host's state folder and, where there is a session bus, a name on it; a later
// start for the same home asks the first to bring its window to the front and
// leaves.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace ambrel::platform {

class PrimaryInstance {
 public:
  virtual ~PrimaryInstance() = default;
  // `fn` runs on the main loop each time a later start asks for this one.
  virtual void onActivated(std::function<void()> fn) = 0;
};

// The lock file that marks the running instance for `stateDir` (beside it, so
// that the folder itself appears only with its first scope file).
std::filesystem::path instanceLockFile(const std::filesystem::path& stateDir);

// This start's claim, held until it is destroyed (or the process ends), or
// nullptr when another start already holds `lockFile`; that one was asked to
// come to the front (when a session bus reaches it). A lock that cannot be
// taken for another reason (no such folder can be made, a read-only disk)
// lets this start run.
std::unique_ptr<PrimaryInstance> claimPrimaryInstance(const std::string& identifier,
                                                      const std::filesystem::path& lockFile);

}  // namespace ambrel::platform
