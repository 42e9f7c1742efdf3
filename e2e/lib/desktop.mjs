// Drives the real desktop host over W3C WebDriver (Debian's WebKitWebDriver).
//
//   const app = await startDesktop();              // fresh HOME and XDG folders
//   const answer = await app.invoke("file_size", { path });  // {ok, value} or {ok: false, error}
//   await app.waitFor(() => app.execute("return document.title"));
//   await app.closeWindow();                       // plugin:window|close, then waits for the exit
//   await app.closeByWindowManager();              // or WM_DELETE_WINDOW (test builds' ambrel-wm-close)
//   const again = await startDesktop({ home: app.home });   // same user folders, next run
//   await startDesktop({ grants: (home) => [join(home, "work")] });  // folders the page may reach
//   await startDesktop({ traceFiles: dir });       // the host under strace (lib/file-trace.mjs)
//
// Every start must be paired with close/closeWindow (use try/finally). Needs
// AMBREL_HOST_BINARY and a display (scripts/e2e.sh runs the tests under Xvfb).

import { spawn, execFile } from "node:child_process";
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, readSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { promisify } from "node:util";
import { tracedLaunch } from "./file-trace.mjs";

const run = promisify(execFile);
export const IDENTIFIER = "com.fendrowlabs.ambrel";
const DRIVER = process.env.AMBREL_WEBDRIVER ?? "/usr/bin/WebKitWebDriver";
/** The GL shader cache the desktop runs share, as the starts of one user do. */
export const SHADER_CACHE = join(tmpdir(), "ambrel-mesa-shader-cache");

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Polls `fn` until it returns a truthy value (which is returned) or `timeoutMs` passes. */
export async function waitFor(fn, { timeoutMs = 20000, intervalMs = 100, what = "condition" } = {}) {
  const end = Date.now() + timeoutMs;
  let lastError;
  while (Date.now() < end) {
    try {
      const value = await fn();
      if (value) return value;
    } catch (e) {
      lastError = e;
    }
    await sleep(intervalMs);
  }
  throw new Error(`timed out waiting for ${what}${lastError ? `: ${lastError.message}` : ""}`);
}

/** Every process below `pid`, from /proc. */
export function descendantPids(pid) {
  const out = [];
  for (let i = 0, next = [pid]; i < next.length; i++) {
    for (const child of childPids(next[i])) {
      out.push(child);
      next.push(child);
    }
  }
  return out;
}

/** Direct children of `pid`, from /proc. */
export function childPids(pid) {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  return out;
}

export function isAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** The user folders of a fresh (or given) home: {home, configDir, dataDir, cacheDir, stateDir, env}. */
export function userFolders(home = mkdtempSync(join(tmpdir(), "ambrel-e2e-"))) {
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_DATA_HOME: join(home, ".local", "share"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_STATE_HOME: join(home, ".local", "state"),
  };
  return {
    home,
    env,
    configDir: join(env.XDG_CONFIG_HOME, IDENTIFIER),
    dataDir: join(env.XDG_DATA_HOME, IDENTIFIER),
    cacheDir: join(env.XDG_CACHE_HOME, IDENTIFIER),
    // The host's own folder (the stored file scope), out of the page's reach.
    stateDir: join(env.XDG_STATE_HOME, IDENTIFIER),
  };
}

export const SCOPE_FILE = "file-scope.json";

/**
 * Adds folders to the host's stored file scope of `folders` (as if the user had
 * picked them in a dialog), before the host starts.
 */
export function grantFolders(folders, paths) {
  const file = join(folders.stateDir, SCOPE_FILE);
  const scope = existsSync(file) ? JSON.parse(readFileSync(file, "utf8")) : { version: 1, files: [], folders: [] };
  scope.folders = [...new Set([...(scope.folders ?? []), ...paths])];
  mkdirSync(folders.stateDir, { recursive: true });
  writeFileSync(file, JSON.stringify(scope));
}

/**
 * Starts the host through a new WebKitWebDriver session and waits until the
 * page has loaded. Options: home (reuse a previous run's folders), env (extra
 * environment), binary (default AMBREL_HOST_BINARY), waitForPage (default true),
 * grants (folders the page may reach, or a function of the home that lists them),
 * compositing (true: WebKit's compositing on, as the run command and a user's
 * desktop run it; default off, as scripts/e2e.sh sets it), coldShaderCache (with
 * compositing on, true starts with an empty GL shader cache, as the very first
 * start on a machine does; by default the runs share one cache that lives on,
 * as a user's ~/.cache/mesa_shader_cache does), traceFiles (a folder:
 * the host and its processes run under strace, which logs there every path they
 * open or create, complete once the window has closed).
 */
export async function startDesktop(options = {}) {
  const binary = options.binary ?? process.env.AMBREL_HOST_BINARY;
  if (!binary) throw new Error("AMBREL_HOST_BINARY is not set");
  const folders = userFolders(options.home);
  if (options.grants) {
    grantFolders(folders, typeof options.grants === "function" ? options.grants(folders.home) : options.grants);
  }
  const port = await freePort();
  const env = { ...process.env, WEBKIT_DISABLE_COMPOSITING_MODE: "1", ...folders.env, ...options.env };
  if (options.compositing) {
    delete env.WEBKIT_DISABLE_COMPOSITING_MODE;
    // Mesa keeps compiled shaders in the user's cache folder, which a fresh home
    // lacks: without a lasting cache every start would compile them again.
    if (options.coldShaderCache) env.MESA_SHADER_CACHE_DIR = join(folders.home, ".cache", "mesa_shader_cache");
    else env.MESA_SHADER_CACHE_DIR ??= SHADER_CACHE;
  }
  const driver = spawn(DRIVER, [`--port=${port}`, "--host=127.0.0.1"], {
    env,
    stdio: ["ignore", "ignore", "pipe"],
  });
  let driverLog = "";
  driver.stderr.on("data", (d) => (driverLog += d));
  const base = `http://127.0.0.1:${port}`;

  async function request(method, path, body) {
    const res = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json().catch(() => ({}));
    if (!res.ok) {
      const v = json.value ?? {};
      throw new Error(`WebDriver ${method} ${path}: ${v.error ?? res.status} ${v.message ?? ""}`);
    }
    return json.value;
  }

  try {
    await waitFor(() => request("GET", "/status").then((v) => v && v.ready !== false), { what: "WebKitWebDriver" });
    const launch = options.traceFiles ? tracedLaunch(options.traceFiles, binary) : { binary, args: [] };
    const created = await request("POST", "/session", {
      capabilities: {
        alwaysMatch: { "webkitgtk:browserOptions": launch, timeouts: { script: 60000 } },
      },
    });
    const sessionId = created.sessionId;
    const launched = await waitFor(() => childPids(driver.pid)[0], { what: "the host process" });
    const tracer = options.traceFiles ? launched : null;
    const hostPid = tracer ? await waitFor(() => childPids(tracer)[0], { what: "the traced host" }) : launched;
    const s = `/session/${sessionId}`;

    const app = {
      ...folders,
      sessionId,
      hostPid,
      driverPid: driver.pid,
      request,
      waitFor,
      /** Runs a function body in the page (synchronously) and answers its result. */
      execute: (script, args = []) => request("POST", `${s}/execute/sync`, { script, args }),
      /** Runs a function body whose last argument is the completion callback. */
      executeAsync: (script, args = []) => request("POST", `${s}/execute/async`, { script, args }),
      /**
       * Calls the bridge: {ok: true, value} or {ok: false, error, errorType}. A
       * Uint8Array answer comes back as {uint8array: [numbers]}.
       */
      invoke: (cmd, args = {}) =>
        app.executeAsync(
          `const done = arguments[arguments.length - 1];
           window.__AMBREL__.invoke(arguments[0], arguments[1]).then(
             (value) => done({ ok: true, value: value instanceof Uint8Array ? { uint8array: Array.from(value) } : value === undefined ? null : value }),
             (error) => done({ ok: false, error, errorType: typeof error }));`,
          [cmd, args],
        ),
      title: () => request("GET", `${s}/title`),
      /**
       * Loads another page of the embedded front-end (e.g. "e2e-harness.html",
       * which test builds ship with window.__ambrelTest) and waits for its bridge.
       */
      async openPage(path) {
        // The page before is marked, so that only the page asked for counts as loaded (its address may be rewritten).
        await app.execute("window.__leftForAnotherPage = true;").catch(() => undefined);
        await request("POST", `${s}/url`, { url: `ambrel://localhost/${path}` });
        await waitFor(() => app.execute("return !window.__leftForAnotherPage && document.readyState === 'complete' && !!window.__AMBREL__"), {
          what: path,
          timeoutMs: 60_000,
        });
      },
      text: (selector) => app.execute(`const e = document.querySelector(arguments[0]); return e ? e.textContent : null;`, [selector]),
      /** The X window of the host (xdotool). */
      windowId: () =>
        waitFor(
          async () => {
            const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--pid", String(hostPid)]).catch(() => ({ stdout: "" }));
            return stdout.trim().split("\n").filter(Boolean)[0];
          },
          { what: "the host window" },
        ),
      /** Position and size of the host window: {x, y, width, height}. */
      async geometry() {
        const { stdout } = await run("xdotool", ["getwindowgeometry", await app.windowId()]);
        const [, x, y] = /Position: (-?\d+),(-?\d+)/.exec(stdout);
        const [, width, height] = /Geometry: (\d+)x(\d+)/.exec(stdout);
        return { x: Number(x), y: Number(y), width: Number(width), height: Number(height) };
      },
      /** Waits for the host process to end. */
      waitForExit: (timeoutMs = 20000) => waitFor(() => !isAlive(hostPid) || isZombie(hostPid), { timeoutMs, what: "the host to exit" }),
      /** Closes the window through the page, as the title bar's close button does, and ends the session. */
      async closeWindow() {
        await app.invoke("plugin:window|close", { label: "main" }).catch(() => undefined);
        await app.waitForExit();
        await app.close();
      },
      /** Closes the window as a window manager would (WM_DELETE_WINDOW), then ends the session. */
      async closeByWindowManager() {
        const helper = join(dirname(binary), "ambrel-wm-close");
        await run(helper, [await app.windowId()]);
        await app.waitForExit();
        await app.close();
      },
      /** Ends the session and the driver (the host with it). */
      async close() {
        // The host and its web and network processes may still be writing in its folders, which callers remove next.
        const processes = [hostPid, ...descendantPids(hostPid)];
        await request("DELETE", s).catch(() => undefined);
        // strace ends after the last process it follows and has then written all it saw.
        if (tracer) await waitFor(() => !isAlive(tracer) || isZombie(tracer), { timeoutMs: 30000, what: "the file trace to end" }).catch(() => undefined);
        await stopDriver(driver);
        const ended = (pid) => !isAlive(pid) || isZombie(pid);
        await waitFor(() => processes.every(ended), { timeoutMs: 30000, what: "the host and its processes to end" }).catch(async () => {
          for (const pid of processes) if (!ended(pid)) try { process.kill(pid, "SIGKILL"); } catch {}
          await waitFor(() => processes.every(ended), { timeoutMs: 10000, what: "the host's processes to be killed" }).catch(() => undefined);
        });
      },
      driverLog: () => driverLog,
    };
    if (options.waitForPage !== false) {
      await waitFor(() => app.execute("return document.readyState === 'complete' && !!window.__AMBREL__"), {
        what: "the page",
      });
    }
    return app;
  } catch (e) {
    await stopDriver(driver);
    e.message += `\n--- WebKitWebDriver ---\n${driverLog}`;
    throw e;
  }
}

function isZombie(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
  } catch {
    return true;
  }
}

async function stopDriver(driver) {
  if (driver.exitCode !== null || driver.signalCode !== null) return;
  const exited = new Promise((r) => driver.once("exit", r));
  const children = childPids(driver.pid);
  driver.kill("SIGTERM");
  const ended = await Promise.race([exited.then(() => true), sleep(5000).then(() => false)]);
  if (!ended) driver.kill("SIGKILL");
  for (const pid of children) if (isAlive(pid)) try { process.kill(pid, "SIGKILL"); } catch {}
}

/** Output of `xprop -id WINDOW PROPERTY`. */
export async function xprop(windowId, property) {
  const { stdout } = await run("xprop", ["-id", String(windowId), property]);
  return stdout;
}

/**
 * The first text in the host's writable memory that starts with `prefix` and
 * matches `shape` (anchored at the prefix): what an attacker inside the page
 * could at worst learn. Null when there is none.
 */
export function findInHostMemory(pid, prefix, shape) {
  const needle = Buffer.from(prefix);
  const fd = openSync(`/proc/${pid}/mem`, "r");
  try {
    for (const line of readFileSync(`/proc/${pid}/maps`, "utf8").split("\n")) {
      const [range, perms, , , inode] = line.split(/\s+/);
      if (!range || !perms.startsWith("rw") || inode !== "0") continue;
      const [start, end] = range.split("-").map((h) => BigInt(`0x${h}`));
      const length = Number(end - start);
      if (length > 512 * 1024 * 1024) continue;
      const buffer = Buffer.alloc(length);
      try {
        readSync(fd, buffer, 0, length, start);
      } catch {
        continue;
      }
      for (let at = buffer.indexOf(needle); at >= 0; at = buffer.indexOf(needle, at + 1)) {
        const match = shape.exec(buffer.subarray(at, at + 200).toString("latin1"));
        if (match) return match[0];
      }
    }
  } finally {
    closeSync(fd);
  }
  return null;
}
