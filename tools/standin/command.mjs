// Runs poppler and Tesseract for the reader. Their limit is processor time, not wall time:
// a busy machine stretches how long a render takes but not how much work it is, so a
// loaded CI run reads the same pages as a quiet one. A long wall-clock limit stays as a
// guard against a tool that hangs. A failure says which tool and why.
import { execFile } from "node:child_process";

/** Processor seconds one tool run may use. */
export const CPU_LIMIT_S = 600;
/** Wall-clock guard against a hung tool. */
export const WALL_LIMIT_MS = 30 * 60_000;

/**
 * Runs `cmd args` (stdout as a Buffer when `binary`, else text). Rejects with
 * "{cmd} failed: {reason}".
 */
export function runTool(cmd, args, { env, cpuSeconds = CPU_LIMIT_S, wallMs = WALL_LIMIT_MS, binary = false } = {}) {
  return new Promise((resolve, reject) => {
    // `ulimit -t` sets the processor-time limit that the exec'd tool inherits.
    const script = `ulimit -t ${Math.max(1, Math.ceil(cpuSeconds))} && exec "$0" "$@"`;
    const opts = { maxBuffer: 64 * 1024 * 1024, timeout: wallMs, env, encoding: binary ? "buffer" : "utf8" };
    execFile("sh", ["-c", script, cmd, ...args], opts, (err, stdout, stderr) => {
      if (!err) return resolve(stdout);
      reject(new Error(`${cmd} failed: ${failureReason(err, String(stderr ?? ""), { cpuSeconds, wallMs })}`));
    });
  });
}

function failureReason(err, stderr, { cpuSeconds, wallMs }) {
  // The shell reports a missing tool with status 127.
  if (err.code === 127) return "not installed";
  if (err.killed) return `it did not finish within ${Math.round(wallMs / 1000)} s`;
  if (err.signal === "SIGXCPU" || err.signal === "SIGKILL") return `it used more than ${cpuSeconds} s of processor time`;
  return (stderr || err.message).trim();
}
