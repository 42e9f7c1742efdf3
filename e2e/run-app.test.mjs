// scripts/run-app.sh as a newcomer runs it, on the test display: the app starts
// against the stand-in, and closing the window, Ctrl+C or a kill of the script
// ends every process the script started, each on its SIGTERM (the app's own session
// bus included), so that the prompt returns and the next run starts at once.
// scripts/dev.sh, with the development server, once its host is built (build.sh dev).
// The sample drawings a first run offers are copies in a folder of the user's.
// Uses the stand-in's fixed ports 18787 and 18443 (and 1420 for dev.sh).
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { after, test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { waitFor } from "./lib/desktop.mjs";
import { liveProcesses } from "./lib/processes.mjs";

const run = promisify(execFile);
const repo = fileURLToPath(new URL("..", import.meta.url));
/** The user's data folder for the runs here, where the sample drawings are copied. */
const dataHome = mkdtempSync(join(tmpdir(), "ambrel-run-app-data-"));

/** The live processes of session `sid` ({pid, name, ...}): the script and everything it started. */
const sessionMembers = (sid) => liveProcesses().filter((p) => p.session === sid);

/** Kills whatever of session `sid` is still there. */
function endSession(sid) {
  for (const p of sessionMembers(sid)) {
    try {
      process.kill(p.pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
}

/** Starts `script` (scripts/run-app.sh or scripts/dev.sh) in a session of its own and waits for the app's window. */
async function startRunApp(path = "scripts/run-app.sh") {
  const began = Date.now();
  const script = spawn("bash", [path], {
    cwd: repo,
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  script.stdout.on("data", (d) => (output += d));
  script.stderr.on("data", (d) => (output += d));
  const exited = new Promise((resolve) => script.on("exit", (code, signal) => resolve({ code, signal })));
  const sid = script.pid;
  let ended = false;
  exited.then(() => (ended = true));
  try {
    const window = await waitFor(
      async () => {
        if (ended) throw new Error(`${path} ended early:\n${output}`);
        const app = sessionMembers(sid).find((p) => p.name === "ambrel");
        if (!app) return null;
        const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(app.pid)]).catch(() => ({ stdout: "" }));
        return stdout.trim().split("\n").filter(Boolean)[0] ?? null;
      },
      { timeoutMs: 240_000, what: "the app's window" },
    );
    // The page runs in its web process, a child of the app.
    await waitFor(() => sessionMembers(sid).some((p) => p.name.startsWith("WebKitWebProc")), { what: "the page's web process" });
    return { script, sid, window, exited, output: () => output, windowAfterMs: Date.now() - began };
  } catch (err) {
    endSession(sid);
    throw err;
  }
}

/** The sample drawings' folder the script printed holds a copy of each of the repository's, outside the repository. */
function assertSampleCopies(output) {
  const folder = /copies of the sample drawings to try: (.+)$/m.exec(output)?.[1];
  assert.equal(folder, join(dataHome, "ambrel-sample-drawings"), `the folder of copies is printed:\n${output}`);
  const fixtures = join(repo, "tools/standin/fixtures");
  const originals = [fixtures, join(fixtures, "drawings")].flatMap((dir) =>
    readdirSync(dir).filter((n) => n.endsWith(".pdf")).map((n) => join(dir, n)),
  );
  assert.deepEqual(readdirSync(folder).sort(), originals.map((p) => basename(p)).sort());
  for (const original of originals) assert.ok(readFileSync(join(folder, basename(original))).equals(readFileSync(original)), original);
}

/**
 * Every process the script started ended on its SIGTERM: none had to be killed after the
 * 5 s wait, which would hold the prompt (the app's session bus ends with the app).
 */
function assertNothingKilled(output) {
  assert.doesNotMatch(output, /still running 5 s after SIGTERM/, output);
}

const endings = [
  ["closing the window", async (r) => run(join(repo, "build/test/app/ambrel-wm-close"), [r.window])],
  ["Ctrl+C", async (r) => process.kill(-r.script.pid, "SIGINT")],
  ["a kill of the script", async (r) => process.kill(r.script.pid, "SIGTERM")],
];

test("run-app.sh ends everything it started, however it ends, and starts again at once", { timeout: 900_000 }, async (t) => {
  assert.ok(process.env.DISPLAY, "a display (scripts/e2e.sh runs the tests under Xvfb)");
  for (const [how, end] of endings) {
    await t.test(`ended by ${how}`, async () => {
      const r = await startRunApp();
      t.diagnostic(`${how}: the window after ${r.windowAfterMs} ms`);
      try {
        assertSampleCopies(r.output());
        const names = sessionMembers(r.sid).map((p) => p.name);
        assert.ok(names.includes("node"), `the stand-in runs: ${names.join(", ")}\n${r.output()}`);
        assert.ok(!names.some((n) => n.includes("vite")), "no development server");
        // Without a session bus the app gets one of its own that ends with it; one the host
        // autolaunched (dbus-launch) would hold out against SIGTERM.
        assert.ok(!names.includes("dbus-launch"), `no autolaunched session bus: ${names.join(", ")}`);
        if (!process.env.DBUS_SESSION_BUS_ADDRESS) assert.ok(names.includes("dbus-run-sessio"), `the app's own session bus: ${names.join(", ")}`);
        await end(r);
        await r.exited;
        await waitFor(() => sessionMembers(r.sid).length === 0, {
          timeoutMs: 30_000,
          what: `no process of the run left (${sessionMembers(r.sid).map((p) => p.name).join(", ")})`,
        });
        assertNothingKilled(r.output());
      } finally {
        endSession(r.sid);
      }
    });
  }
});

test("dev.sh ends its development server with the window", { timeout: 600_000 }, async (t) => {
  if (!existsSync(join(repo, "build/dev/app/ambrel"))) {
    t.skip("the development host is not built (bash scripts/build.sh dev)");
    return;
  }
  const r = await startRunApp("scripts/dev.sh");
  t.diagnostic(`the window after ${r.windowAfterMs} ms`);
  try {
    assert.ok(sessionMembers(r.sid).some((p) => p.name === "node"), "the stand-in and the development server run");
    await run(join(repo, "build/test/app/ambrel-wm-close"), [r.window]);
    await r.exited;
    await waitFor(() => sessionMembers(r.sid).length === 0, { timeoutMs: 30_000, what: "no process of the run left" });
    assertNothingKilled(r.output());
  } finally {
    endSession(r.sid);
  }
});

after(() => rmSync(dataHome, { recursive: true, force: true, maxRetries: 10 }));
