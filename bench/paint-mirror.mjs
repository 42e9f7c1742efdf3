// Cost of the WebKit paint mirror in the desktop host, on the app's own page.
// One frame is bracketed by two animation-frame callbacks registered around a
// change (a DOM mutation, or rule insertions), so the mirror's sync runs between
// them; the second forces style and layout, so rule re-parsing and recalculation
// count too. The same brackets on the harness page, which has no mirror, give the
// cost of the frame without it.
// Then the file table's own test page with 10,000 files: 240 scrolled frames
// without the mirror and with it (started on that page from the harness modules),
// the syncs the scrolling caused, and what one sync costs there.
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


// In the table page: scrolls 240 frames; per frame the scroll handling, row
// rendering and layout (as the table benchmark measures it) and the frame interval.
const SCROLL = `
  const done = arguments[arguments.length - 1];
  (async () => {
    const c = document.querySelector("[data-file-table]");
    c.scrollTop = 0;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    let start = 0;
    const work = [], intervals = [];
    const onAny = () => (start = performance.now());
    const onTable = () => { void c.querySelector('[role="rowgroup"]').offsetHeight; work.push(performance.now() - start); };
    document.addEventListener("scroll", onAny, true);
    c.addEventListener("scroll", onTable);
    const mirror = window.__benchMirror;
    const syncsBefore = mirror ? mirror.syncCount : 0;
    let last = performance.now();
    for (let i = 0; i < 240; i++) {
      await new Promise((r) => requestAnimationFrame((t) => { intervals.push(t - last); last = t; c.scrollTop += 190; r(); }));
    }
    await new Promise((r) => setTimeout(r, 100));
    document.removeEventListener("scroll", onAny, true);
    c.removeEventListener("scroll", onTable);
    const q = (xs, p) => { const ys = [...xs].sort((a, b) => a - b); return ys[Math.min(ys.length - 1, Math.floor(p * ys.length))]; };
    done({ workP95: q(work, 0.95), intervalP95: q(intervals.slice(1), 0.95), syncs: mirror ? mirror.syncCount - syncsBefore : 0 });
  })();
`;

// Starts the mirror on the current page from the test build's harness modules.
const START_MIRROR = `
  const done = arguments[arguments.length - 1];
  fetch("/e2e-harness.html").then((r) => r.text()).then(async (html) => {
    const src = /src="([^"]+e2e-harness[^"]*\\.js)"/.exec(html)[1];
    await import(src);
    window.__benchMirror = window.__ambrelTest.webkitPaintMirror.startPaintMirror(document, navigator.userAgent);
    await new Promise((r) => setTimeout(r, 400));
    // one sync with the rules unchanged, and one after a rule insertion (style and layout included)
    const times = { same: [], inserted: [] };
    const sheet = document.createElement("style");
    document.head.appendChild(sheet);
    for (let i = 0; i < 20; i++) {
      let t = performance.now();
      window.__benchMirror.syncNow();
      times.same.push(performance.now() - t);
      sheet.sheet.insertRule(".bench-table-" + i + " { margin: 1px; }");
      t = performance.now();
      window.__benchMirror.syncNow();
      void getComputedStyle(document.body).color; void document.body.offsetHeight;
      times.inserted.push(performance.now() - t);
    }
    await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const rules = [...document.querySelectorAll("style:not([data-webkit-paint-mirror])")].reduce((n, s) => { try { return n + s.sheet.cssRules.length; } catch { return n; } }, 0);
    done({ rules, syncSame: median(times.same), syncInserted: median(times.inserted) });
  }, (e) => done({ error: String(e) }));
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

  await app.openPage("table/harness/index.html?n=10000");
  await app.waitFor(() => app.execute("return !!window.__tableHarness && !!document.querySelector('[data-file-table]')"), { what: "the table page" });
  await new Promise((r) => setTimeout(r, 1000));
  const without = await app.executeAsync(SCROLL);
  const started = await app.executeAsync(START_MIRROR);
  if (started.error) throw new Error(started.error);
  const withMirror = await app.executeAsync(SCROLL);
  console.log("");
  console.log(`file table, 10,000 files, ${started.rules} style rules, 240 scrolled frames`);
  console.log(`  without the mirror: scroll work p95 ${fmt(without.workP95)} ms, frame interval p95 ${fmt(without.intervalP95)} ms`);
  console.log(`  with the mirror:    scroll work p95 ${fmt(withMirror.workP95)} ms, frame interval p95 ${fmt(withMirror.intervalP95)} ms, ${withMirror.syncs} syncs`);
  console.log(`  one sync there: ${fmt(started.syncSame)} ms with the rules unchanged, ${fmt(started.syncInserted)} ms after a rule insertion (median)`);
} finally {
  await app.close();
}
