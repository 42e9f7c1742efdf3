#pragma once
// The host's blocking pool: file reads, metadata queries and other work that
// may wait on the disk or the network run here, never on the main loop.

#include <functional>

namespace ambrel::tasks {

// Runs `job` on a worker thread of the process-wide pool (GLib thread pool).
// If the pool cannot take the job, `onFailure` runs instead (on the caller's
// thread) so the request can answer "background task failed".
void spawnBlocking(std::function<void()> job, std::function<void()> onFailure = {});

}  // namespace ambrel::tasks
