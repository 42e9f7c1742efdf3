// Runs end-to-end test files, several at once, each under an X server of its own
// (so that real pointer and key events of one file never reach another's window).
// node scripts/e2e-files.mjs FILE...; AMBREL_E2E_JOBS sets how many files run at
// once (default: half the cores, at most 4). Each file's output is printed whole
// when it ends; the last lines sum up every file. Exits 1 when any file failed.
// A file still running after AMBREL_E2E_FILE_LIMIT_S seconds (default 1800) is
// ended with everything it started and counts as failed.
import { spawn } from "node:child_process";
import { availableParallelism } from "node:os";
import { basename } from "node:path";
import { liveProcesses } from "../e2e/lib/processes.mjs";

/** Files that use the stand-in's fixed ports: never two of them at once. */
const FIXED_PORTS = new Set(["run-app.test.mjs", "updates-desktop.test.mjs"]);
/** The longest files first, so that the others fill in beside them. */
const LONG_FIRST = ["export-desktop", "road-desktop", "workspace-desktop", "workspace-browser", "rotated-sheet-desktop", "run-app", "viewer-browser", "viewer-desktop", "road-browser"];

const files = process.argv.slice(2);
const jobs = Math.max(1, Number(process.env.AMBREL_E2E_JOBS) || Math.min(4, Math.floor(availableParallelism() / 2)));
const limitSeconds = Number(process.env.AMBREL_E2E_FILE_LIMIT_S) || 1800;
const rank = (file) => {
  const i = LONG_FIRST.indexOf(basename(file, ".test.mjs"));
  return i < 0 ? LONG_FIRST.length : i;
};
const queue = [...files].sort((a, b) => rank(a) - rank(b));
const children = new Set();

/**
 * An X server on a display number it picks itself: {display, stop()}. -noreset: by default the
 * server resets when its last client leaves, and drops a client that connects during the reset
 * (the next host of a file then fails with "cannot open display").
 */
function startXvfb() {
  return new Promise((resolve, reject) => {
    // A key held for a minute before it repeats: on a loaded machine the release of a key sent as an
    // X event can come late, and the server would repeat a key no typist held.
    const args = ["-displayfd", "3", "-noreset", "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-ardelay", "60000"];
    const server = spawn("Xvfb", args, {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    children.add(server);
    let errors = "";
    let number = "";
    server.stderr.on("data", (d) => (errors += d));
    server.stdio[3].on("data", (d) => {
      number += d;
      if (number.includes("\n")) resolve({ display: `:${number.trim()}`, stop: () => stopChild(server) });
    });
    server.on("exit", (code) => {
      children.delete(server);
      reject(new Error(`Xvfb ended (${code}) before it was ready: ${errors}`));
    });
  });
}

/** The processes of group `leader` and every descendant of the leader, also those in groups of their own. */
function processTree(leader) {
  const all = liveProcesses();
  const tree = new Set(all.filter((p) => p.pgrp === leader).map((p) => p.pid));
  for (let grown = true; grown; ) {
    grown = false;
    for (const p of all) {
      if (!tree.has(p.pid) && (p.ppid === leader || tree.has(p.ppid))) {
        tree.add(p.pid);
        grown = true;
      }
    }
  }
  return tree;
}

function signal(pid, name) {
  try {
    process.kill(pid, name);
  } catch {
    /* already gone */
  }
}

/** Ends group `leader` and the leader's descendants: SIGTERM, then SIGKILL for what is left after 5 s. */
async function endProcessTree(leader) {
  const tree = processTree(leader);
  signal(-leader, "SIGTERM");
  for (const pid of tree) signal(pid, "SIGTERM");
  const alive = () => {
    const live = new Set(liveProcesses().map((p) => p.pid));
    return [...tree].filter((pid) => live.has(pid));
  };
  for (let i = 0; i < 50 && alive().length > 0; i++) await new Promise((r) => setTimeout(r, 100));
  signal(-leader, "SIGKILL");
  for (const pid of alive()) signal(pid, "SIGKILL");
}

function stopChild(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.on("exit", () => resolve());
    child.kill("SIGTERM");
  });
}

/** Runs one test file; resolves with its output and its counts. */
async function runFile(file) {
  const began = Date.now();
  const x = await startXvfb();
  try {
    const test = spawn(process.execPath, ["--test", "--test-concurrency=1", "--test-reporter=tap", file], {
      env: { ...process.env, DISPLAY: x.display },
      stdio: ["ignore", "pipe", "pipe"],
      // In a group of its own, so that whatever the file started can be ended with it.
      detached: true,
    });
    children.add(test);
    let output = "";
    test.stdout.on("data", (d) => (output += d));
    test.stderr.on("data", (d) => (output += d));
    const exited = new Promise((resolve) => test.on("exit", (c, signal) => resolve(c ?? signal)));
    let ending = null;
    const limit = setTimeout(() => (ending = endProcessTree(test.pid)), limitSeconds * 1000);
    let code = await exited;
    clearTimeout(limit);
    if (ending) {
      await ending;
      code = "time limit";
      output += `\n# e2e-files: ${file} ended after its time limit of ${limitSeconds} s (AMBREL_E2E_FILE_LIMIT_S)\n`;
    } else {
      // What the file left running in its group ends with it.
      await endProcessTree(test.pid);
    }
    children.delete(test);
    const count = (name) => Number(new RegExp(`^# ${name} (\\d+)$`, "m").exec(output)?.[1] ?? 0);
    const fail = ending ? Math.max(1, count("fail")) : count("fail");
    return { file, output, code, seconds: (Date.now() - began) / 1000, pass: count("pass"), fail, skipped: count("skipped") };
  } finally {
    await x.stop();
  }
}

function endAll() {
  for (const child of children) {
    try {
      process.kill(child.spawnargs[0] === "Xvfb" ? child.pid : -child.pid, "SIGTERM");
    } catch {
      /* already gone */
    }
  }
}
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.on(signal, () => {
    endAll();
    process.exit(130);
  });
}

const results = [];
let portsBusy = false;
async function worker() {
  for (;;) {
    const i = queue.findIndex((f) => !(portsBusy && FIXED_PORTS.has(basename(f))));
    if (i < 0) {
      if (queue.length === 0) return;
      await new Promise((r) => setTimeout(r, 200));
      continue;
    }
    const [file] = queue.splice(i, 1);
    const ports = FIXED_PORTS.has(basename(file));
    if (ports) portsBusy = true;
    let result;
    try {
      result = await runFile(file);
    } catch (err) {
      result = { file, output: `${err.stack}\n`, code: 1, seconds: 0, pass: 0, fail: 1, skipped: 0 };
    } finally {
      if (ports) portsBusy = false;
    }
    results.push(result);
    const state = result.code === 0 ? "ok" : result.code === "time limit" ? "FAILED (time limit)" : "FAILED";
    process.stdout.write(`# ==== ${file}: ${state} in ${result.seconds.toFixed(0)} s\n${result.output}\n`);
  }
}

const began = Date.now();
await Promise.all(Array.from({ length: Math.min(jobs, files.length) }, worker));
const sum = (k) => results.reduce((n, r) => n + r[k], 0);
const failedFiles = results.filter((r) => r.code !== 0).map((r) => r.file);
process.stdout.write(
  `# ==== ${files.length} files, ${jobs} at once, in ${((Date.now() - began) / 1000).toFixed(0)} s\n` +
    `# all files: pass ${sum("pass")} fail ${sum("fail")} skipped ${sum("skipped")}\n` +
    (failedFiles.length ? `# failed files: ${failedFiles.join(" ")}\n` : ""),
);
process.exit(failedFiles.length ? 1 : 0);
