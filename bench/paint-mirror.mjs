// Cost of the WebKit paint mirror in the desktop host, on the app's own page.
// One frame is bracketed by two animation-frame callbacks registered around a
// change (a DOM mutation, or rule insertions), so the mirror's sync runs between
// them; the second forces style and layout, so rule re-parsing and recalculation
// count too. The same brackets on the harness page, which has no mirror, give the
// cost of the frame without it.
//   node bench/paint-mirror.mjs [ROUNDS]   (needs AMBREL_HOST_BINARY and a display)
import { startDesktop } from "../e2e/lib/desktop.mjs";

const rounds = Number(process.argv[2] ?? 40);

// In the page: median and p95 (ms) of `rounds` bracketed frames of one kind of change.
const MEASURE = `
  const [kind, rounds, extraRules] = arguments;
  const done = arguments[arguments.length - 1];
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const styleRules = () => [...document.querySelectorAll("style:not([data-webkit-paint-mirror])")]
    .reduce((n, s) => { try { return n + s.sheet.cssRules.length; } catch { return n; } }, 0);
  let sheet = document.getElementById("bench-rules");
  if (!sheet) { sheet = document.createElement("style"); sheet.id = "bench-rules"; document.head.appendChild(sheet); }
  for (let i = 0; i < extraRules; i++) sheet.sheet.insertRule(".bench-" + sheet.sheet.cssRules.length + " { color: rgb(" + (i % 255) + ", 10, 20); padding: " + (i % 7) + "px; }", sheet.sheet.cssRules.length);
  const rows = document.createElement("div");
  rows.style.cssText = "position:fixed;left:-9999px;top:0";
  document.body.appendChild(rows);
  (async () => {
    await frame(); await frame();
    const times = [];
    let serial = 0;
    for (let i = 0; i < rounds; i++) {
      let start = 0, end = 0;
      const bracketEnd = new Promise((resolve) => {
        requestAnimationFrame(() => { start = performance.now(); });
        if (kind === "mutation") {
          // what a virtual table does while scrolling: rows leave, rows arrive
          rows.replaceChildren(...Array.from({ length: 30 }, () => { const d = document.createElement("div"); d.textContent = "row " + serial++; return d; }));
        } else if (kind === "rule") {
          sheet.sheet.insertRule(".bench-new-" + serial++ + " { margin: 1px; }", sheet.sheet.cssRules.length);
        }
        // observer callbacks run as microtasks; the mirror's frame callback is registered by then
        queueMicrotask(() => queueMicrotask(() => requestAnimationFrame(() => {
          void getComputedStyle(document.body).color; void document.body.offsetHeight;
          end = performance.now();
          resolve();
        })));
      });
      await bracketEnd;
      times.push(end - start);
      await frame();
    }
    rows.remove();
    times.sort((a, b) => a - b);
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    const mirror = document.querySelector("[data-webkit-paint-mirror]");
    done({ median: at(0.5), p95: at(0.95), rules: styleRules(), mirrorKb: mirror ? mirror.textContent.length / 1024 : 0, mirrored: !!mirror });
  })();
`;

function fmt(ms) {
  return ms.toFixed(2).padStart(7);
}

const app = await startDesktop();
try {
  const results = [];
  for (const [page, path] of [["app page (mirror)", ""], ["harness (no mirror)", "e2e-harness.html"]]) {
    await app.openPage(path);
    await app.waitFor(() => app.execute("return document.readyState === 'complete' && document.querySelectorAll('style').length > 0 || location.pathname.endsWith('e2e-harness.html')"), { what: page });
    await new Promise((r) => setTimeout(r, 1000));
    let added = 0;
    for (const extra of [0, 2000, 8000]) {
      const grow = extra - added;
      added = extra;
      for (const kind of ["none", "mutation", "rule"]) {
        const r = await app.executeAsync(MEASURE, [kind, rounds, kind === "none" ? grow : 0]);
        results.push({ page, kind, ...r });
      }
    }
  }
  console.log(`paint mirror, ${rounds} frames per row (ms per frame, change + style + layout)`);
  console.log("page                 change    rules  mirror KB   median      p95");
  for (const r of results) {
    console.log(`${r.page.padEnd(20)} ${r.kind.padEnd(8)} ${String(r.rules).padStart(6)} ${r.mirrorKb.toFixed(0).padStart(10)} ${fmt(r.median)}  ${fmt(r.p95)}`);
  }
  const byKey = (page, kind, rules) => results.find((r) => r.page.startsWith(page) && r.kind === kind && r.rules === rules);
  for (const r of results.filter((x) => x.page.startsWith("app") && x.kind !== "none")) {
    const base = results.find((x) => x.page.startsWith("harness") && x.kind === r.kind && Math.abs(x.rules - r.rules) < 200 + r.rules * 0.5) ?? byKey("harness", r.kind, r.rules);
    if (base) console.log(`mirror cost of a ${r.kind} frame at ${r.rules} rules: ${(r.median - base.median).toFixed(2)} ms (median, vs. the harness at ${base.rules} rules)`);
  }
} finally {
  await app.close();
}
