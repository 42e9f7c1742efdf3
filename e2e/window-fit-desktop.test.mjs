// The window as a user sizes it, in the desktop host with WebKit's compositing on: the
// viewer keeps the part of the sheet it showed when the window is resized, and at the
// smallest window every toolbar label stays on one line and the status column stays whole.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { startStandin } from "../tools/standin/server.mjs";
import { startDesktop, waitFor } from "./lib/desktop.mjs";
import { desktopUi } from "./lib/ui.mjs";
import { uploadSheets, workspaceSession } from "./lib/workspace.mjs";

const repo = fileURLToPath(new URL("..", import.meta.url));
let standin, app, docs;

before(async () => {
  // The web view fetches the drawings itself and does not trust the stand-in's storage certificate.
  standin = await startStandin({ apiPort: 0, storagePort: 0, certDir: join(repo, "build/certs"), downloadsVia: "api" });
  docs = await uploadSheets(standin);
  app = await startDesktop({ compositing: true });
});
after(async () => {
  await app?.close();
  await standin?.close();
});

const w = workspaceSession({
  standin: () => standin,
  docs: () => docs,
  async load(path) {
    await app.openPage(path);
    return desktopUi(app, { artifacts: "window-fit-desktop" });
  },
  close: async () => undefined,
});

/** Nine files, the last four reviewed ("Accepted"), the others to review. */
const nineFiles = () => Array.from({ length: 9 }, (_, i) => w.extracted(i % 3, { name: `scan-${i + 1}.pdf`, ...(i >= 5 ? { autoFields: [] } : {}) }));

/** Where the sheet lies in the viewer: the content point at the viewport's centre and the page's lower-right corner, as fractions. */
const VIEW = `const v = document.querySelector("[data-viewer-viewport]");
  const box = document.querySelector("[data-page-box]")?.getBoundingClientRect();
  const area = document.querySelector("[data-page-area]");
  if (!v || !box || !area || area.dataset.shown !== "true" || box.width === 0) return null;
  const r = v.getBoundingClientRect();
  const cx = r.left + v.clientWidth / 2, cy = r.top + v.clientHeight / 2;
  return {
    centre: { fx: (cx - box.left) / box.width, fy: (cy - box.top) / box.height },
    corner: { dx: box.right - (r.left + v.clientWidth), dy: box.bottom - (r.top + v.clientHeight) },
    range: { x: v.scrollWidth - v.clientWidth, y: v.scrollHeight - v.clientHeight },
  };`;

describe("the viewer keeps the part of the sheet it showed when the window is resized", () => {
  const sizes = [[1280, 720], [900, 600], [1600, 1000], [1400, 900]];
  const cases = [
    {
      name: "at the title block's corner, where a sheet opens",
      place: async () => undefined,
      // The page's lower-right corner sits at the viewport's lower-right corner.
      holds: (view, _, axis) => Math.abs(view.corner[`d${axis}`]) <= 2,
    },
    {
      name: "scrolled to the middle of the sheet",
      // A scroll to the middle is remembered once the freeze after the switch has passed.
      place: async (ui) => {
        let nudge = 0;
        await waitFor(async () => {
          nudge = 1 - nudge;
          const snap = await ui.evaluate(
            `const v = document.querySelector("[data-viewer-viewport]");
             v.scrollLeft = (v.scrollWidth - v.clientWidth) / 2 + arguments[0];
             v.scrollTop = (v.scrollHeight - v.clientHeight) / 2 + arguments[0];
             return window.__workspaceHarness.scrollSnapshot();`,
            [nudge],
          );
          return snap.x.mode === "center" && snap.y.mode === "center";
        }, { what: "the middle remembered" });
      },
      holds: (view, before, axis) => Math.abs(view.centre[`f${axis}`] - before.centre[`f${axis}`]) <= 0.01,
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { ui } = await w.open(nineFiles());
      try {
        await ui.resizeWindow(1400, 900);
        await w.viewFirst(ui);
        await waitFor(async () => {
          const view = await ui.evaluate(VIEW);
          return view && Math.abs(view.corner.dx) <= 2 && Math.abs(view.corner.dy) <= 2;
        }, { what: "the sheet open at its title block" });
        await c.place(ui);
        const before = await ui.evaluate(VIEW);
        for (const size of sizes) {
          await ui.resizeWindow(...size);
          let last = null;
          await waitFor(async () => {
            last = await ui.evaluate(VIEW);
            // Each axis the sheet overflows on keeps its place (a sheet narrower than the viewport is centred).
            return last && ["x", "y"].every((axis) => last.range[axis] <= 0 || c.holds(last, before, axis));
          }, { what: `the same part of the sheet at ${size.join(" × ")}` }).catch((e) => {
            e.message += `: ${JSON.stringify({ before, last })}`;
            throw e;
          });
        }
      } finally {
        await ui.resizeWindow(1400, 900).catch(() => undefined);
      }
    });
  }
});

test("at 900 × 600 every toolbar label stays on one line and the status column stays whole", async () => {
  const { ui } = await w.open(nineFiles());
  try {
    await ui.resizeWindow(1400, 900);
    await ui.resizeWindow(900, 600);
    await w.viewFirst(ui);
    let last = null;
    const fits = await waitFor(async () => {
      last = await ui.evaluate(`
        const lines = (el) => {
          const tops = new Set();
          const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
          for (let n = walker.nextNode(); n; n = walker.nextNode()) {
            if (!n.textContent.trim()) continue;
            const range = document.createRange();
            range.selectNodeContents(n);
            for (const r of range.getClientRects()) if (r.width > 0) tops.add(Math.round(r.top / 4));
          }
          return tops.size;
        };
        const bar = document.querySelector('[aria-label="App toolbar"]');
        const labels = [...bar.children].filter((el) => el.textContent.trim()).map((el) => ({ text: el.textContent.trim(), lines: lines(el) }));
        const table = document.querySelector("[data-file-table]");
        const t = table.getBoundingClientRect();
        const status = [...table.querySelectorAll("[data-row-id]")].map((row) => {
          const cell = [...row.querySelectorAll('[role="gridcell"]')].at(-1);
          const r = cell.getBoundingClientRect();
          return { text: cell.textContent, clipped: cell.scrollWidth > cell.clientWidth, inView: r.left >= t.left && r.right <= t.left + table.clientWidth };
        });
        return { barOverflows: bar.scrollWidth > bar.clientWidth, labels, status };`);
      const oneLine = last.labels.every((l) => l.lines === 1);
      const whole = last.status.length > 0 && last.status.every((s) => !s.clipped && s.inView);
      return oneLine && whole && !last.barOverflows && last;
    }, { what: "one-line labels and whole status cells" }).catch((e) => {
      e.message += `: ${JSON.stringify(last)}`;
      throw e;
    });
    assert.ok(fits.status.some((s) => s.text.includes("Accepted")), JSON.stringify(fits.status));
    // The buttons that give up their labels keep them as their names.
    for (const name of ["Add Files", "Settings", "Data Rules"]) assert.ok(await ui.exists({ name, role: "button", within: '[aria-label="App toolbar"]' }), name);
    await ui.screenshot("900x600");
  } finally {
    await ui.resizeWindow(1400, 900).catch(() => undefined);
  }
});
