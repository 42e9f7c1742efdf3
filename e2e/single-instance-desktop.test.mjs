// One app per user home: a second start for the same home brings the running
// window to the front and leaves; a start for another home runs beside it.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { test } from "node:test";
import { promisify } from "node:util";

import { isAlive, startDesktop, userFolders, waitFor } from "./lib/desktop.mjs";

const run = promisify(execFile);

/** The host started as a user starts it: the program alone, with the folders of `home`. */
function plainStart(home, extraEnv = {}) {
  const child = spawn(process.env.AMBREL_HOST_BINARY, [], {
    env: { ...process.env, ...userFolders(home).env, ...extraEnv },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  return { child, exited, stderr: () => stderr };
}

async function stop(start) {
  if (start.child.exitCode !== null || start.child.signalCode !== null) return;
  start.child.kill("SIGKILL");
  await start.exited;
}

const focused = (app) => app.invoke("plugin:window|is_focused", { label: "main" }).then((a) => a.ok && a.value === true);

/** Another X client (xlogo) takes the keyboard focus from the host's window. */
async function focusElsewhere(app, other) {
  // xlogo names no process id on its window: found by its class.
  const id = await waitFor(
    async () => (await run("xdotool", ["search", "--onlyvisible", "--class", "xlogo"]).catch(() => ({ stdout: "" }))).stdout.trim().split("\n")[0],
    { what: "the other window" },
  );
  await run("xdotool", ["windowfocus", "--sync", id]);
  await waitFor(async () => !(await focused(app)), { what: "the host's window to lose the focus" });
}

/** A session bus of this test's own: {address, stop}. */
async function sessionBus() {
  const { stdout } = await run("dbus-daemon", ["--session", "--fork", "--nopidfile", "--print-address=1", "--print-pid=1"]);
  const [address, pid] = stdout.trim().split("\n");
  return { address, stop: () => process.kill(Number(pid), "SIGTERM") };
}

test("a second start for the same home", async (t) => {
  const bus = await sessionBus();
  const onBus = { DBUS_SESSION_BUS_ADDRESS: bus.address };
  const app = await startDesktop({ compositing: true, env: onBus });
  try {
    const cases = [
      { name: "brings the running window to the front and exits", env: onBus, raised: true },
      // Without a session bus the lock alone tells that the app runs.
      { name: "exits also without a session bus", env: { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" }, raised: false },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const other = spawn("xlogo", [], { stdio: "ignore" });
        let second;
        try {
          await focusElsewhere(app, other);
          second = plainStart(app.home, c.env);
          const ended = await waitFor(() => second.child.exitCode !== null || second.child.signalCode !== null, {
            timeoutMs: 60_000,
            what: "the second start to exit",
          }).then(() => second.exited);
          assert.deepEqual(ended, { code: 0, signal: null }, `second start: ${second.stderr()}`);
          assert.match(second.stderr(), /already running/);
          assert.ok(isAlive(app.hostPid), "the first start still runs");
          if (c.raised) await waitFor(() => focused(app), { what: "the running window in front" });
        } finally {
          if (second) await stop(second);
          other.kill("SIGKILL");
        }
      });
    }
    await t.test("a start for another home runs beside it", async () => {
      const beside = plainStart(userFolders().home, onBus);
      try {
        const id = await waitFor(
          async () => (await run("xdotool", ["search", "--onlyvisible", "--pid", String(beside.child.pid)]).catch(() => ({ stdout: "" }))).stdout.trim(),
          { what: "the other home's window", timeoutMs: 60_000 },
        );
        assert.ok(id);
        assert.equal(beside.child.exitCode, null);
      } finally {
        await stop(beside);
      }
    });
  } finally {
    await app.close();
    bus.stop();
  }
});
