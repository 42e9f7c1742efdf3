// What the largest answers and requests the host takes cost it, in the real
// host over the bridge: the peak resident memory of a fresh host over each step
// beside the size of what crossed (as a ratio), for
//   - selects just under the result limit: one blob, texts, many small rows,
//     rows shaped like the session list; and one past it (refused);
//   - plugin:fs|write_file of 1 GiB (the largest body) and past the limit
//     (refused by the page's bridge, and by the host for a call sent around
//     it), and a JSON message just under and past its limit.
//
//   AMBREL_HOST_BINARY=... node bench/sql-limits.mjs [folder]   (under a display)

import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";

import { findInHostMemory, startDesktop } from "../e2e/lib/desktop.mjs";

const MiB = 1024 * 1024;
const folder = mkdtempSync(join(process.argv[2] ?? tmpdir(), "ambrel-bench-limits-"));
let app;
// A new host for each step, so that no step reuses the heap of another.
async function freshHost() {
  if (app) {
    await app.close();
    rmSync(app.home, { recursive: true, force: true });
  }
  app = await startDesktop({ grants: [folder] });
  await app.executeAsync(`const done = arguments[0];
    window.__AMBREL__.invoke("plugin:sql|load", { db: "sqlite:bench.db" }).then(() => done(true), (e) => done(String(e)));`);
}
const load = () => loadavg().map((x) => x.toFixed(2)).join(" ");
console.log(`load average at the start: ${load()}`);

function hostMemory() {
  const status = readFileSync(`/proc/${app.hostPid}/status`, "utf8");
  const mib = (key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(status)?.[1] ?? 0) / 1024;
  return { rss: mib("VmRSS"), peak: mib("VmHWM") };
}
const resetHostPeak = () => writeFileSync(`/proc/${app.hostPid}/clear_refs`, "5");

// Runs `body` in the page (it calls finish(result)) and polls for the result.
async function step(label, body, args = [], prepare, withHost) {
  await freshHost();
  if (withHost) args = withHost(args);
  if (prepare) await app.execute(prepare, args);
  await app.execute("window.__benchResult = undefined; return true;");
  const before = hostMemory().rss;
  resetHostPeak();
  await app.execute(
    `const started = performance.now();
     const finish = (result) => { window.__benchResult = { ms: performance.now() - started, ...result }; };
     ${body}
     return true;`,
    args,
  );
  const result = await app.waitFor(() => app.execute("return window.__benchResult || null"), {
    timeoutMs: 600000, intervalMs: 100, what: label,
  });
  const { peak } = hostMemory();
  const grew = peak - before;
  const size = result.size ? result.size / MiB : 0;
  const ratio = size ? `${(grew / size).toFixed(2)}x its size` : "";
  console.log(
    `  ${label.padEnd(44)} ${result.ms.toFixed(0).padStart(7)} ms   host ${before.toFixed(0).padStart(5)} -> peak ${peak.toFixed(0).padStart(5)} MiB ` +
      `(+${grew.toFixed(0)})   ${size ? `${size.toFixed(0)} MiB crossed, ${ratio}` : ""}   ${result.text ?? ""}`,
  );
  return result;
}

const select = (query) =>
  `window.__AMBREL__.invoke("plugin:sql|select", { db: "sqlite:bench.db", query: ${JSON.stringify(query)}, values: [] }).then(
     (rows) => { let size = 0; for (const row of rows) for (const v of Object.values(row)) size += v instanceof Uint8Array ? v.length : typeof v === "string" ? v.length : 8;
                 finish({ size, text: rows.length + " rows" }); },
     (e) => finish({ text: "refused: " + e }));`;
const rows = (n, columns) => `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT ${n}) SELECT ${columns} FROM n`;

try {
  console.log("selects (limit 128 MiB of estimated cost)");
  await step("one blob of 120 MiB", select(`SELECT zeroblob(${120 * MiB}) AS b`));
  await step("a blob of 100,000,000 bytes", select("SELECT zeroblob(100000000) AS b"));
  await step("30 texts of 1 MiB", select(rows(30, `printf('%.*c', ${MiB}, 'x') AS t`)));
  await step("120 texts of 1 MiB (refused)", select(rows(120, `printf('%.*c', ${MiB}, 'x') AS t`)));
  await step("300,000 rows of one integer", select(rows(300000, "i")));
  await step("5,000,000 rows of one integer (refused)", select(rows(5000000, "i")));
  await step("25,000 rows shaped like the session list", select(rows(25000,
    Array.from({ length: 25 }, (_, c) => c % 3 === 0 ? `printf('%.*c', 40, 'p') AS column_${c}` : `i AS column_${c}`).join(", "))));
  console.log("requests (bodies up to 1088 MiB, messages up to 64 MiB)");
  const callUrl = () => findInHostMemory(app.hostPid, "ambrel-ipc://localhost/", /^ambrel-ipc:\/\/localhost\/[0-9a-f]{64}\/call\//);
  const writeBytes = `window.__AMBREL__.invoke("plugin:fs|write_file", { path: arguments[0], data: window.__benchData }).then(
     () => finish({ size: arguments[1] * 1048576, text: "written" }), (e) => finish({ text: "refused: " + e }));`;
  const makeData = `window.__benchData = new Uint8Array(arguments[1] * 1048576).fill(7); return true;`;
  await step("write_file of 1024 MiB", writeBytes, [join(folder, "big.pdf"), 1024], makeData);
  rmSync(join(folder, "big.pdf"), { force: true });
  await step("write_file of 1100 MiB (refused in the page)", writeBytes, [join(folder, "big.pdf"), 1100], makeData);
  await step("a byte call of 1100 MiB to the host (refused)",
    `fetch(arguments[2] + encodeURIComponent("plugin:fs|write_file"), { method: "POST", body: window.__benchData }).then(
       async (r) => finish({ text: r.status + " " + (await r.text()) }), (e) => finish({ text: String(e) }));`,
    [join(folder, "big.pdf"), 1100], makeData, (args) => [...args, callUrl()]);
  for (const [label, mib] of [["write_text_file message of 63 MiB", 63], ["write_text_file message of 65 MiB (refused)", 65]]) {
    await step(label,
      `window.__AMBREL__.invoke("plugin:fs|write_text_file", { path: arguments[0], data: "x".repeat(arguments[1] * 1048576) }).then(
         () => finish({ size: arguments[1] * 1048576, text: "written" }), (e) => finish({ text: "refused: " + e }));`,
      [join(folder, "text.pdf"), mib]);
  }
  console.log(`host alive after all: ${await app.execute("return 1") === 1}; load average at the end: ${load()}`);
} finally {
  await app?.close();
  rmSync(folder, { recursive: true, force: true });
  if (app) rmSync(app.home, { recursive: true, force: true });
}
