// read_local_file and the local-file scheme through the real host's bridge,
// beside `dd` in the same run:
//   - read_local_file of 1, 10 and 100 MiB, and plugin:fs|write_file of the
//     same sizes (bridge reads against bridge writes);
//   - the local-file scheme on a 200 MiB file, in interleaved rounds: one
//     request read with Response.arrayBuffer(), one request read with a stream
//     reader into one buffer sized from Content-Length, and the page's own
//     reader (range requests in flight at once, each into its slice of one
//     buffer; the viewer harness of a test build offers it); then the time to
//     the first byte of a 64 KiB range at its end;
//   - dd reading the same 200 MiB file, in the same rounds;
//   - a drawing of 2.2 GiB (sparse; BENCH_LARGE_GIB sets the size, 0 skips it):
//     plugin:fs|copy_file, as Download PDF saves a local file, beside dd
//     copying it (synced, as the copy is), and read_local_file, beside file_size of it through the same
//     bridge (BENCH_LARGE_WAIT_S, 300 by default, bounds the wait for an
//     answer); each with the host's peak resident memory over the step.
// Prints medians, each as a ratio to dd, with the load average.
//
//   AMBREL_HOST_BINARY=... node bench/read-local-file.mjs [folder]   (under a display)

import { spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, truncateSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";

import { startDesktop } from "../e2e/lib/desktop.mjs";

const MiB = 1024 * 1024;
const folder = mkdtempSync(join(process.argv[2] ?? tmpdir(), "ambrel-bench-read-"));
const app = await startDesktop({ grants: [folder] });
const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
const load = () => loadavg().map((x) => x.toFixed(2)).join(" ");
console.log(`load average at the start: ${load()}`);
await app.openPage("viewer/harness/viewer-harness.html");

// Runs `body` in the page (it calls finish(result)) and polls for the result,
// so a slow call is not cut short by the WebDriver script time-out. Null when
// `waitMs` passes without an answer.
async function answerWithin(waitMs, body, args) {
  await app.execute(
    `window.__benchResult = undefined;
     const started = performance.now();
     const finish = (result) => { window.__benchResult = { ms: performance.now() - started, ...result }; };
     ${body}
     return true;`,
    args,
  );
  const result = await app
    .waitFor(() => app.execute("return window.__benchResult || null"), { timeoutMs: waitMs, intervalMs: 100, what: "the benchmark step" })
    .catch(() => null);
  if (result?.error) throw new Error(result.error);
  return result;
}

async function timed(body, args) {
  const result = await answerWithin(600000, body, args);
  if (!result) throw new Error("the benchmark step gave no answer in 600 s");
  return result;
}

// The host's resident memory in MiB: now, and its peak since the last reset.
function hostMemory() {
  const status = readFileSync(`/proc/${app.hostPid}/status`, "utf8");
  const mib = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(status)?.[1] ?? 0) / 1024;
  return { rss: mib("VmRSS"), peak: mib("VmHWM") };
}
// Starts a new peak from the host's present size.
const resetHostPeak = () => writeFileSync(`/proc/${app.hostPid}/clear_refs`, "5");

const rate = (bytes, ms) => `${(bytes / MiB / (ms / 1000)).toFixed(0)} MiB/s`;

try {
  console.log("size      read_local_file           write_file (bridge)       read / write");
  for (const mib of [1, 10, 100]) {
    const size = mib * MiB;
    const file = join(folder, `read-${mib}.pdf`);
    writeFileSync(file, Buffer.alloc(size, 7));
    const read = await timed(
      `window.__AMBREL__.invoke("read_local_file", { path: arguments[0] }).then(
         (b) => finish(b.length === arguments[1] ? {} : { error: "short read " + b.length }), (e) => finish({ error: String(e) }));`,
      [file, size],
    );
    await app.execute(`window.__benchData = new Uint8Array(arguments[0]).fill(7); return true;`, [size]);
    const write = await timed(
      `window.__AMBREL__.invoke("plugin:fs|write_file", { path: arguments[0], data: window.__benchData }).then(
         () => finish({}), (e) => finish({ error: String(e) }));`,
      [join(folder, `write-${mib}.pdf`)],
    );
    await app.execute("window.__benchData = undefined; return true;");
    console.log(
      `${String(mib).padStart(3)} MiB   ${read.ms.toFixed(0).padStart(6)} ms ${rate(size, read.ms).padStart(11)}   ` +
        `${write.ms.toFixed(0).padStart(6)} ms ${rate(size, write.ms).padStart(11)}   ${(write.ms / read.ms).toFixed(2)}`,
    );
  }

  const size = 200 * MiB;
  const large = join(folder, "large.pdf");
  writeFileSync(large, Buffer.alloc(size, 1));
  const ways = {
    "arrayBuffer(), one request": `fetch(window.__AMBREL__.fileUrl(arguments[0])).then((r) => r.arrayBuffer()).then(
       (b) => finish(b.byteLength === arguments[1] ? {} : { error: "short body " + b.byteLength }), (e) => finish({ error: String(e) }));`,
    "stream reader, one request": `fetch(window.__AMBREL__.fileUrl(arguments[0])).then(async (r) => {
       const reader = r.body.getReader();
       let out = new Uint8Array(Number(r.headers.get("content-length")));
       let filled = 0;
       for (;;) {
         const { done, value } = await reader.read();
         if (done) break;
         if (filled + value.length > out.length) { const grown = new Uint8Array(Math.max(out.length * 2, filled + value.length)); grown.set(out.subarray(0, filled)); out = grown; }
         out.set(value, filled);
         filled += value.length;
       }
       finish(filled === arguments[1] ? {} : { error: "short body " + filled });
     }, (e) => finish({ error: String(e) }));`,
  };
  const pageReader = await app.execute("return typeof window.__viewerHarness?.readLocalFileBytes === 'function'");
  if (pageReader) {
    ways["the page's reader (ranges)"] = `window.__viewerHarness.readLocalFileBytes(arguments[0]).then(
       ({ bytes, total }) => finish(bytes.length === arguments[1] && total === arguments[1] && bytes[arguments[1] - 1] === 1 ? {} : { error: "wrong bytes " + bytes.length }),
       (e) => finish({ error: String(e) }));`;
  }
  const times = Object.fromEntries([...Object.keys(ways), "dd"].map((k) => [k, []]));
  for (let round = 0; round < rounds; round++) {
    for (const [way, body] of Object.entries(ways)) times[way].push((await timed(body, [large, size])).ms);
    const ddStarted = performance.now();
    spawnSync("dd", [`if=${large}`, "of=/dev/null", "bs=1M"], { encoding: "utf8" });
    times.dd.push(performance.now() - ddStarted);
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const ddMs = median(times.dd);
  console.log(`local-file scheme, 200 MiB, median of ${rounds} rounds:`);
  for (const way of Object.keys(ways)) {
    const ms = median(times[way]);
    console.log(`  ${way.padEnd(28)} ${ms.toFixed(0).padStart(6)} ms ${rate(size, ms).padStart(10)}   ${(ms / ddMs).toFixed(1).padStart(6)}x dd`);
  }
  if (!pageReader) console.log("  the page's reader (ranges)   n/a: this build's viewer harness does not offer it");
  console.log(`  ${"dd".padEnd(28)} ${ddMs.toFixed(0).padStart(6)} ms ${rate(size, ddMs).padStart(10)}`);
  const firstByte = await timed(
    `fetch(window.__AMBREL__.fileUrl(arguments[0]), { headers: { Range: "bytes=" + (arguments[1] - 65536) + "-" } }).then(
       async (r) => { const reader = r.body.getReader(); const first = performance.now() - started; await reader.cancel();
                      finish(r.status === 206 ? { first } : { error: "status " + r.status }); },
       (e) => finish({ error: String(e) }));`,
    [large, size],
  );
  console.log(`first byte of a range at the end of the 200 MiB file: ${firstByte.first.toFixed(1)} ms`);
  rmSync(large);

  const gib = Number(process.env.BENCH_LARGE_GIB ?? 2.2);
  if (gib > 0) {
    const waitS = Number(process.env.BENCH_LARGE_WAIT_S ?? 300);
    const drawing = join(folder, "large drawing.pdf");
    const drawingSize = Math.floor(gib * 1024 * MiB);
    writeFileSync(drawing, "%PDF-1.7\n");
    truncateSync(drawing, drawingSize);
    const idle = hostMemory().rss;
    console.log(`a ${gib} GiB drawing (${drawingSize} bytes, sparse); host at rest ${idle.toFixed(0)} MiB`);
    const step = async (label, body, args) => {
      resetHostPeak();
      const result = await answerWithin(waitS * 1000, body, args);
      const answer = result ? `${result.ms.toFixed(0).padStart(7)} ms` : `no answer in ${waitS} s`;
      console.log(`  ${label.padEnd(30)} ${answer.padStart(18)}   host peak ${hostMemory().peak.toFixed(0).padStart(5)} MiB` +
        (result?.text ? `   ${result.text}` : ""));
      return result;
    };
    const copy = join(folder, "copy.pdf");
    const copied = await step("copy_file (Download PDF)",
      `window.__AMBREL__.invoke("plugin:fs|copy_file", { fromPath: arguments[0], toPath: arguments[1] }).then(
         () => finish({}), (e) => finish({ error: String(e) }));`, [drawing, copy]);
    rmSync(copy, { force: true });
    const ddStarted = performance.now();
    // Synced to the disk, as copy_file's replacing write is.
    spawnSync("dd", [`if=${drawing}`, `of=${copy}`, "bs=1M", "conv=fsync"], { encoding: "utf8" });
    const ddMs = performance.now() - ddStarted;
    rmSync(copy);
    const ratio = copied ? `copy_file / dd ${(copied.ms / ddMs).toFixed(2)}` : "";
    console.log(`  ${"dd copying it, synced".padEnd(30)} ${`${ddMs.toFixed(0).padStart(7)} ms`.padStart(18)}   ${ratio}`);
    const sized = await step("file_size",
      `window.__AMBREL__.invoke("file_size", { path: arguments[0] }).then((n) => finish({ text: String(n) }), (e) => finish({ error: String(e) }));`,
      [drawing]);
    const read = await step("read_local_file",
      `window.__AMBREL__.invoke("read_local_file", { path: arguments[0] }).then(
         (b) => finish({ text: "answered " + b.length + " bytes" }), (e) => finish({ text: "refused: " + String(e) }));`,
      [drawing]);
    if (read && sized) console.log(`  read_local_file / file_size ${(read.ms / sized.ms).toFixed(1)}`);
  }
  console.log(`load average at the end: ${load()}`);
} finally {
  await app.close();
  rmSync(folder, { recursive: true, force: true });
  rmSync(app.home, { recursive: true, force: true });
}
