#pragma once
// The host's blocking pool: file reads, metadata queries and other work that
// may wait on the disk or the network run here, never on the main loop.

#include <chrono>
#include <functional>

namespace ambrel::tasks {

// Runs `job` on a worker thread of the process-wide pool (GLib thread pool).
// If the pool cannot take the job, or the job fails with an exception (even
// std::bad_alloc), `onFailure` runs instead of ending the process, so the
// request can answer "background task failed". After shutDown() new jobs get
// `onFailure` at once.
void spawnBlocking(std::function<void()> job, std::function<void()> onFailure = {});

// At the exit: no new jobs start; jobs still queued are dropped unrun; waits
// until `deadline` for the running ones. True when none is running any more.
bool shutDown(std::chrono::steady_clock::time_point deadline);

}  // namespace ambrel::tasks
