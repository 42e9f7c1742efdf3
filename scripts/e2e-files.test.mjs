// scripts/e2e-files.mjs with a file that passes and one that never ends: the one
// that never ends is stopped at its time limit with every process it started,
// counts as failed, and the run still ends and reports both.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const runner = fileURLToPath(new URL("./e2e-files.mjs", import.meta.url));

const PASSES = `
import { test } from "node:test";
test("passes", () => {});
`;

// Starts a child in its own group and one in the file's group, writes the pids and waits forever.
const HANGS = `
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { test } from "node:test";
test("never ends", async () => {
  const inGroup = spawn("sleep", ["600"], { stdio: "ignore" });
  const ownGroup = spawn("sleep", ["600"], { stdio: "ignore", detached: true });
  writeFileSync(process.env.HANG_PIDS, JSON.stringify([process.pid, inGroup.pid, ownGroup.pid]));
  await new Promise(() => setInterval(() => {}, 1000));
});
`;

function alive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return !stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
  } catch {
    return false;
  }
}

function kill(pid) {
  try {
    process.kill(pid, "SIGKILL");
  } catch {
    // already gone
  }
}

test("a file past its time limit is ended with what it started and counts as failed", { timeout: 180_000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), "ambrel-e2e-files-"));
  const passes = join(dir, "passes.test.mjs");
  const hangs = join(dir, "hangs.test.mjs");
  const pidsFile = join(dir, "pids.json");
  writeFileSync(passes, PASSES);
  writeFileSync(hangs, HANGS);
  // Without this test's own runner context, so that the files' runs report as they do from a shell.
  const env = { ...process.env };
  delete env.NODE_TEST_CONTEXT;
  const run = spawn(process.execPath, [runner, hangs, passes], {
    env: { ...env, AMBREL_E2E_FILE_LIMIT_S: "4", AMBREL_E2E_JOBS: "2", HANG_PIDS: pidsFile },
    stdio: ["ignore", "pipe", "pipe"],
    detached: true,
  });
  let output = "";
  run.stdout.on("data", (d) => (output += d));
  run.stderr.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => run.on("exit", (code) => resolve(code)));
  let pids = [];
  try {
    let deadline;
    const code = await Promise.race([exited, new Promise((resolve) => (deadline = setTimeout(() => resolve("still running"), 120_000)))]);
    clearTimeout(deadline);
    pids = JSON.parse(readFileSync(pidsFile, "utf8"));
    assert.equal(code, 1, output);
    assert.match(output, /# ==== .*hangs\.test\.mjs: FAILED \(time limit\)/);
    assert.match(output, /ended after its time limit of 4 s/);
    assert.match(output, /# ==== .*passes\.test\.mjs: ok/);
    assert.match(output, /# all files: pass 1 fail 1 skipped 0/);
    assert.match(output, /# failed files: .*hangs\.test\.mjs\n/);
    assert.deepEqual(pids.filter(alive), [], "no process of the ended file is left");
  } finally {
    try {
      process.kill(-run.pid, "SIGKILL");
    } catch {
      // already gone
    }
    for (const pid of pids) kill(pid);
    rmSync(dir, { recursive: true, force: true });
  }
});
