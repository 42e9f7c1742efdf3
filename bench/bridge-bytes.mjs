// Bytes through the bridge of the real host: the page writes a large file with
// plugin:fs|write_file (a Uint8Array in the arguments) and reads it back with
// plugin:fs|read_file (a Uint8Array in the answer). Prints the times and the
// peak resident memory of the host and of its web process, and each time as a
// ratio to dd reading the same file.
//
//   AMBREL_HOST_BINARY=... node bench/bridge-bytes.mjs [megabytes]   (under a display)

import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { childPids, startDesktop } from "../e2e/lib/desktop.mjs";

const megabytes = Number(process.argv[2] ?? 100);
const size = megabytes * 1024 * 1024;

function memory(pid) {
  const status = readFileSync(`/proc/${pid}/status`, "utf8");
  const kib = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(status)?.[1] ?? 0);
  return { rss: kib("VmRSS") / 1024, peak: kib("VmHWM") / 1024 };
}

function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return "";
  }
}

function webProcesses(hostPid) {
  return childPids(hostPid).filter((pid) => comm(pid).startsWith("WebKitWebProces"));
}

function report(label, hostPid) {
  const host = memory(hostPid);
  const line = [`${label}: host rss ${host.rss.toFixed(0)} MiB, peak ${host.peak.toFixed(0)} MiB`];
  for (const pid of webProcesses(hostPid)) {
    const web = memory(pid);
    line.push(`web process ${pid} rss ${web.rss.toFixed(0)} MiB, peak ${web.peak.toFixed(0)} MiB`);
  }
  console.log(line.join("; "));
}

// Starts `body` in the page (it calls finish(result) when done; `started` is
// the page's clock at the start) and polls for the result, so that a slow call
// is not cut short by the WebDriver script time-out.
async function timed(body, args) {
  await app.execute(
    `window.__benchResult = undefined;
     const started = performance.now();
     const finish = (result) => { window.__benchResult = { ms: performance.now() - started, ...result }; };
     ${body}
     return true;`,
    args,
  );
  return app.waitFor(() => app.execute("return window.__benchResult || null"), {
    timeoutMs: 600000,
    intervalMs: 250,
    what: "the bridge call",
  });
}

const folder = mkdtempSync(join(tmpdir(), "ambrel-bench-"));
// A PDF name in a folder granted as a picked folder would be: what the page may write and read.
const target = join(folder, "large.pdf");
const app = await startDesktop({ grants: [folder] });
try {
  // The data is made before the clock starts; a position-dependent pattern
  // lets the read be checked byte for byte.
  const made = await app.execute(
    `const data = new Uint8Array(arguments[0]);
     for (let i = 0; i < data.length; i++) data[i] = (i * 31 + (i >>> 12)) & 255;
     window.__benchData = data;
     return data.length;`,
    [size],
  );
  if (made !== size) throw new Error(`page made ${made} bytes`);
  report("before", app.hostPid);

  const write = await timed(
    `window.__AMBREL__.invoke("plugin:fs|write_file", { path: arguments[0], data: window.__benchData }).then(
       () => finish({ ok: true }),
       (error) => finish({ ok: false, error: String(error) }));`,
    [target],
  );
  if (!write.ok) throw new Error(`write_file failed: ${write.error}`);
  const written = statSync(target).size;
  if (written !== size) throw new Error(`file holds ${written} bytes, expected ${size}`);
  report("after write_file", app.hostPid);

  const read = await timed(
    `window.__AMBREL__.invoke("plugin:fs|read_file", { path: arguments[0] }).then(
       (bytes) => {
         const ms = performance.now() - started;
         let bad = -1;
         if (!(bytes instanceof Uint8Array) || bytes.length !== arguments[1]) bad = -2;
         else for (let i = 0; i < bytes.length; i++) if (bytes[i] !== ((i * 31 + (i >>> 12)) & 255)) { bad = i; break; }
         finish({ ok: true, ms, bad, kind: Object.prototype.toString.call(bytes) });
       },
       (error) => finish({ ok: false, error: String(error) }));`,
    [target, size],
  );
  if (!read.ok) throw new Error(`read_file failed: ${read.error}`);
  if (read.bad !== -1) throw new Error(`read_file answered wrong bytes (${read.kind}, at ${read.bad})`);
  report("after read_file", app.hostPid);

  const ddStarted = performance.now();
  spawnSync("dd", [`if=${target}`, "of=/dev/null", "bs=1M"]);
  const ddMs = performance.now() - ddStarted;
  const mibPerSecond = (ms) => (megabytes / (ms / 1000)).toFixed(0);
  console.log(`write_file ${megabytes} MiB: ${write.ms.toFixed(0)} ms (${mibPerSecond(write.ms)} MiB/s), ${(write.ms / ddMs).toFixed(1)}x dd`);
  console.log(`read_file  ${megabytes} MiB: ${read.ms.toFixed(0)} ms (${mibPerSecond(read.ms)} MiB/s), ${(read.ms / ddMs).toFixed(1)}x dd`);
  console.log(`dd reading the same file:  ${ddMs.toFixed(0)} ms`);
  if (readdirSync(folder).length !== 1) throw new Error(`left behind: ${readdirSync(folder).join(", ")}`);
} finally {
  await app.close();
  rmSync(folder, { recursive: true, force: true });
  rmSync(app.home, { recursive: true, force: true });
}
