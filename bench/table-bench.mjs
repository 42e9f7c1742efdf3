// File table figures in Chromium on the test-only harness page (figures only, no pass/fail):
// first render of 10,000 files, filter keystroke to repaint, scroll frame work, drag start at 2,000 rows.
import { loadavg } from "node:os";
import { launchChromium, serveDist } from "../e2e/lib/browser.mjs";

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.95))];
const ms = (x) => `${x.toFixed(1)} ms`;

const site = await serveDist();
const browser = await launchChromium();
const page = await browser.newPage();
const line = (name, value, goal) => console.log(`${name.padEnd(44)} ${value.padStart(10)}   (goal ${goal})`);

async function open(n) {
  await page.goto(`${site.origin}/table/harness/index.html?n=${n}`);
  await page.waitForFunction(() => window.__tableHarness);
}
const FRAME = "new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))";

const load = () => console.log(`load average ${loadavg().map((x) => x.toFixed(1)).join(" ")}`);

try {
  load();
  // A fixed workload, to read the figures against the machine's load at the time.
  await open(10);
  const calibration = await page.evaluate(() => {
    const t0 = performance.now();
    const xs = Array.from({ length: 300000 }, (_, i) => (i * 7919) % 100003);
    xs.sort((a, b) => a - b);
    return performance.now() - t0;
  });
  line("reference: sort 300,000 numbers", ms(calibration), "none; the machine's speed now");

  // 1. First render: mount the table with 10,000 files, up to the frame that shows the rows.
  await open(10);
  // Generate the 10,000 records once, outside the timing.
  await page.evaluate(() => {
    window.__tableHarness.remount(10000);
    window.__tableHarness.remount(10);
  });
  const mounts = [];
  for (let i = 0; i < 5; i++) {
    mounts.push(
      await page.evaluate(async (frame) => {
        const waitFrame = new Function(`return ${frame}`);
        await waitFrame();
        const t0 = performance.now();
        window.__tableHarness.remount(10000);
        await waitFrame();
        if (!document.querySelector("[data-row-id]")) throw new Error("no rows rendered");
        return performance.now() - t0;
      }, FRAME),
    );
  }
  line("first render, 10,000 files (median of 5)", ms(median(mounts)), "≤ 300 ms");

  // 2. Filter keystrokes on 10,000 files: from the new filter text to the frame that shows it.
  const filterTimes = await page.evaluate(async (frame) => {
    const waitFrame = new Function(`return ${frame}`);
    const out = [];
    const text = "level 17";
    const steps = [...[...text].map((_, i) => text.slice(0, i + 1)), ...[...text].map((_, i) => text.slice(0, text.length - 1 - i))];
    for (const q of steps) {
      await waitFrame();
      const t0 = performance.now();
      window.__tableHarness.setFilter(q);
      await waitFrame();
      out.push(performance.now() - t0);
    }
    return out;
  }, FRAME);
  line("filter keystroke to repaint (median)", ms(median(filterTimes)), "≤ 16 ms");
  line("  (includes the wait for the next frame; max)", ms(Math.max(...filterTimes)), "-");

  // 3. Scrolling 10,000 rows: per scrolled frame, the scroll handling, row rendering and layout.
  const scroll = await page.evaluate(async () => {
    const c = document.querySelector("[data-file-table]");
    let start = 0;
    const work = [];
    const intervals = [];
    document.addEventListener("scroll", () => (start = performance.now()), true);
    c.addEventListener("scroll", () => {
      void c.querySelector('[role="rowgroup"]').offsetHeight;
      work.push(performance.now() - start);
    });
    let last = performance.now();
    for (let i = 0; i < 240; i++) {
      await new Promise((r) =>
        requestAnimationFrame((t) => {
          intervals.push(t - last);
          last = t;
          c.scrollTop += 190;
          r();
        }),
      );
    }
    await new Promise((r) => setTimeout(r, 100));
    return { work, intervals: intervals.slice(1) };
  });
  line("scroll frame work, 10,000 files (p95)", ms(p95(scroll.work)), "≤ 16 ms");
  line("  frame interval while scrolling (p95)", ms(p95(scroll.intervals)), "-");

  // 4. Drag start at 2,000 rows: from the pointer move that starts the drag to the frame that shows the row lifted.
  const drags = [];
  for (let i = 0; i < 3; i++) {
    await open(2000);
    await page.waitForSelector('[data-row-id="f0"] [data-drag-handle]');
    const h = await page.locator('[data-row-id="f0"] [data-drag-handle]').boundingBox();
    const x = h.x + h.width / 2;
    const y = h.y + h.height / 2;
    await page.evaluate((frame) => {
      const waitFrame = new Function(`return ${frame}`);
      window.__dragStart = new Promise((resolve) => {
        document.addEventListener(
          "pointermove",
          () => {
            const t0 = performance.now();
            const poll = async () => {
              await waitFrame();
              if (document.querySelector("[data-dragging]")) resolve(performance.now() - t0);
              else poll();
            };
            poll();
          },
          { capture: true, once: true },
        );
      });
    }, FRAME);
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x, y + 8);
    drags.push(await page.evaluate(() => window.__dragStart));
    await page.mouse.up();
  }
  line("drag start at 2,000 rows (median of 3)", ms(median(drags)), "≤ 100 ms");
  load();
} finally {
  await browser.close();
  await site.close();
}
