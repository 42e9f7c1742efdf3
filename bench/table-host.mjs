// File table figures in the desktop host (WebKitGTK), on the table's test-only harness page:
// with 10,000 files, per scrolled frame the scroll handling, row rendering and layout; at 2,000
// rows, drag start (the pointer move that starts a drag to the frame that shows the row lifted); as the
// Chromium benchmark (table-bench.mjs) measures it, with WebKit's compositing on (as users run
// the app) and off beside it (bench/compositing.mjs). Figures only, no pass/fail.
//   node bench/table-host.mjs [PASSES]   (needs AMBREL_HOST_BINARY and a display)
import { loadavg } from "node:os";
import { startDesktop, waitFor } from "../e2e/lib/desktop.mjs";
import { compositingModes } from "./compositing.mjs";

const passes = Number(process.argv[2] ?? 3);

// A fixed workload, to read the figures against the machine's load at the time.
const CALIBRATE = `
  const t0 = performance.now();
  const xs = Array.from({ length: 300000 }, (_, i) => (i * 7919) % 100003);
  xs.sort((a, b) => a - b);
  return performance.now() - t0;
`;

// Started in the page, which keeps the figures in window.__tableScroll: on a loaded machine the
// 240 frames outlast a script's time-out.
const SCROLL = `
  window.__tableScroll = null;
  (async () => {
    const c = document.querySelector("[data-file-table]");
    c.scrollTop = 0;
    await new Promise((r) => setTimeout(r, 400));
    let start = 0;
    const work = [], intervals = [];
    const onAny = () => (start = performance.now());
    const onTable = () => { void c.querySelector('[role="rowgroup"]').offsetHeight; work.push(performance.now() - start); };
    document.addEventListener("scroll", onAny, true);
    c.addEventListener("scroll", onTable);
    let last = performance.now();
    for (let i = 0; i < 240; i++) {
      await new Promise((r) => requestAnimationFrame((t) => { intervals.push(t - last); last = t; c.scrollTop += 190; r(); }));
    }
    await new Promise((r) => setTimeout(r, 100));
    document.removeEventListener("scroll", onAny, true);
    c.removeEventListener("scroll", onTable);
    const q = (xs, p) => { const ys = [...xs].sort((a, b) => a - b); return ys[Math.min(ys.length - 1, Math.floor(p * ys.length))]; };
    window.__tableScroll = { workP95: q(work, 0.95), workMedian: q(work, 0.5), intervalP95: q(intervals.slice(1), 0.95) };
  })();
`;

// Resolves window.__dragStart with the time from the first pointer move to the frame that shows a lifted row.
const WATCH_DRAG = `
  window.__dragStart = null;
  document.addEventListener("pointermove", () => {
    const t0 = performance.now();
    const poll = () => requestAnimationFrame(() => setTimeout(() => {
      if (document.querySelector("[data-dragging]")) window.__dragStart = performance.now() - t0;
      else poll();
    }, 0));
    poll();
  }, { capture: true, once: true });
`;
const HANDLE = `
  const r = document.querySelector('[data-row-id="f0"] [data-drag-handle]').getBoundingClientRect();
  return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };
`;

async function dragStart(app) {
  await app.openPage("table/harness/index.html?n=2000");
  await app.waitFor(() => app.execute("return !!document.querySelector('[data-row-id=\"f0\"] [data-drag-handle]')"), { what: "the table page" });
  const { x, y } = await app.execute(HANDLE);
  const mouse = (actions) => ({ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions });
  const s = `/session/${app.sessionId}`;
  // Onto the handle and down first: the watch starts at the move that begins the drag.
  await app.request("POST", `${s}/actions`, { actions: [mouse([{ type: "pointerMove", x, y, origin: "viewport" }, { type: "pointerDown", button: 0 }])] });
  await app.execute(WATCH_DRAG);
  await app.request("POST", `${s}/actions`, { actions: [mouse([{ type: "pointerMove", x, y: y + 8, origin: "viewport" }])] });
  const took = await waitFor(() => app.execute("return window.__dragStart"), { timeoutMs: 60000, intervalMs: 50, what: "the lifted row" });
  await app.request("POST", `${s}/actions`, { actions: [mouse([{ type: "pointerUp", button: 0 }])] });
  await app.request("DELETE", `${s}/actions`).catch(() => undefined);
  return took;
}

const ms = (x) => `${x.toFixed(1)} ms`.padStart(10);
const load = () => loadavg().map((x) => x.toFixed(1)).join(" ");

for (const mode of compositingModes()) {
  const app = await startDesktop({ compositing: mode.compositing });
  try {
    await app.openPage("table/harness/index.html?n=10000");
    await app.waitFor(() => app.execute("return !!window.__tableHarness && !!document.querySelector('[data-row-id]')"), { what: "the table page" });
    console.log(`[${mode.name}] load average ${load()}`);
    console.log(`[${mode.name}] reference: sort 300,000 numbers            ${ms(await app.execute(CALIBRATE))}`);
    for (let i = 0; i < passes; i++) {
      await app.execute(SCROLL);
      const r = await waitFor(() => app.execute("return window.__tableScroll"), { timeoutMs: 600000, intervalMs: 500, what: "the scrolled frames" });
      console.log(
        `[${mode.name}] scroll frame work, 10,000 files, pass ${i + 1}: p95 ${ms(r.workP95)}, median ${ms(r.workMedian)}; frame interval p95 ${ms(r.intervalP95)}   (goal: work p95 ≤ 16 ms)`,
      );
    }
    const drags = [];
    for (let i = 0; i < 3; i++) drags.push(await dragStart(app));
    const median = [...drags].sort((a, b) => a - b)[1];
    console.log(`[${mode.name}] drag start at 2,000 rows (median of 3) ${ms(median)} (each: ${drags.map((d) => d.toFixed(0)).join(", ")} ms; goal ≤ 100 ms)`);
    console.log(`[${mode.name}] load average ${load()}`);
  } finally {
    await app.close();
  }
}
