// A loaded machine for a test's duration: one busy shell loop per core, in this
// process's group (so the run's clean-up ends them too), each ended by its id.
//
//   const load = busyLoops();   // before the tests
//   load.stop();                // after them

import { spawn } from "node:child_process";
import { availableParallelism } from "node:os";

export function busyLoops(count = availableParallelism()) {
  const loops = Array.from({ length: count }, () => spawn("sh", ["-c", "while :; do :; done"], { stdio: "ignore" }));
  return {
    count,
    stop() {
      for (const loop of loops) if (loop.exitCode === null && loop.signalCode === null) loop.kill("SIGKILL");
    },
  };
}
