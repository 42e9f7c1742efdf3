// The viewer harness page opened in Chromium or in the desktop host, with the
// driver `v` that e2e/lib/viewerChecks.mjs expects. Used by the viewer's tests
// and its benchmark.
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

import { serveDist } from "./browser.mjs";
import { startDesktop } from "./desktop.mjs";
import { browserUi, desktopUi } from "./ui.mjs";
import { installProbe } from "./viewerChecks.mjs";

const repo = fileURLToPath(new URL("../..", import.meta.url));
export const FIXTURES_DIR = join(repo, "e2e/fixtures");
const HARNESS = "viewer/harness/viewer-harness.html";

/** The harness in headless Chromium; fixtures reach the viewer as picked files. */
export async function openBrowserViewer({ apiBase, artifacts = "viewer-browser", viewport = { width: 1280, height: 800 } }) {
  const dist = process.env.AMBREL_FRONTEND_DIST ?? join(repo, "dist");
  assert.ok(existsSync(join(dist, HARNESS)), `a test build of the front-end in ${dist}`);
  const site = await serveDist(dist);
  let browser;
  try {
    browser = await chromium.launchPersistentContext(mkdtempSync(join(tmpdir(), "ambrel-chromium-")), {
      executablePath: "/usr/bin/chromium",
      viewport,
      args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync", "--js-flags=--expose-gc"],
    });
    const page = await browser.newPage();
    page.on("pageerror", (e) => console.error("[page]", e));
    await page.goto(`${site.origin}/${HARNESS}`);
    await page.waitForFunction(() => window.__viewerHarness && window.__viewerHarness.ready);
    await page.evaluate((base) => window.__viewerHarness.setApiBase(base), apiBase);
    const v = {
      kind: "browser",
      page,
      ui: browserUi(page, { artifacts }),
      missingPath: "browser-file://999/gone.pdf",
      inPage: (body, args = []) => page.evaluate(({ body, args }) => new Function(`return (async () => { ${body} })(...arguments)`)(...args), { body, args }),
      move: (x, y) => page.mouse.move(x, y),
      click: (x, y) => page.mouse.click(x, y),
      async drag(from, to) {
        await page.mouse.move(from.x, from.y);
        await page.mouse.down();
        await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
        await page.mouse.move(to.x, to.y);
        await page.mouse.up();
      },
      async ctrlWheel(x, y, deltaY) {
        await page.mouse.move(x, y);
        await page.keyboard.down("Control");
        await page.mouse.wheel(0, deltaY);
        await page.keyboard.up("Control");
      },
      async source(name) {
        const bytes = [...readFileSync(join(FIXTURES_DIR, name))];
        const localPath = await page.evaluate(({ bytes, name }) => window.__viewerHarness.registerPickedFile(Uint8Array.from(bytes), name), { bytes, name });
        return { localPath };
      },
      async close() {
        await browser.close();
        await site.close();
      },
    };
    await installProbe(v);
    return v;
  } catch (err) {
    await browser?.close();
    await site.close();
    throw err;
  }
}

/** The harness in the desktop host (AMBREL_HOST_BINARY); fixtures are local files under a folder with "#", "%" and a blank. */
export async function openDesktopViewer({ apiBase, artifacts = "viewer-desktop" }) {
  const folder = "Drawings with #1 100%";
  const app = await startDesktop({ grants: (home) => [join(home, folder)] });
  try {
    const drawings = join(app.home, folder);
    mkdirSync(drawings, { recursive: true });
    for (const name of readdirSync(FIXTURES_DIR).filter((n) => n.endsWith(".pdf"))) copyFileSync(join(FIXTURES_DIR, name), join(drawings, name));
    await app.openPage(HARNESS);
    await app.waitFor(() => app.execute("return !!(window.__viewerHarness && window.__viewerHarness.ready)"), { what: "the viewer harness" });
    const s = `/session/${app.sessionId}`;
    const pointer = (actions) =>
      app.request("POST", `${s}/actions`, { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }] });
    const at = (p) => ({ type: "pointerMove", x: Math.round(p.x), y: Math.round(p.y), origin: "viewport" });
    const v = {
      kind: "desktop",
      app,
      ui: desktopUi(app, { artifacts }),
      missingPath: join(app.home, "gone", "sheet.pdf"),
      async inPage(body, args = []) {
        const answer = await app.executeAsync(
          `const done = arguments[arguments.length - 1];
           (async function () { ${body} }).apply(null, Array.from(arguments).slice(0, -1)).then(
             (value) => done({ ok: true, value: value === undefined ? null : value }),
             (e) => done({ ok: false, error: String((e && e.stack) || e) }));`,
          args,
        );
        assert.equal(answer.ok, true, answer.error);
        return answer.value;
      },
      move: (x, y) => pointer([at({ x, y })]),
      click: (x, y) => pointer([at({ x, y }), { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }]),
      drag: (from, to) =>
        pointer([at(from), { type: "pointerDown", button: 0 }, at({ x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 }), at(to), { type: "pointerUp", button: 0 }]),
      // WebKitWebDriver has no wheel input source: the page gets the wheel event the platform would deliver.
      ctrlWheel: (x, y, deltaY) =>
        v.inPage(
          `const [x, y, deltaY] = arguments;
           document.elementFromPoint(x, y).dispatchEvent(new WheelEvent("wheel", { bubbles: true, cancelable: true, ctrlKey: true, clientX: x, clientY: y, deltaY }));
           return true;`,
          [x, y, deltaY],
        ),
      source: async (name) => ({ localPath: join(drawings, name) }),
      close: () => app.close(),
    };
    await v.inPage("window.__viewerHarness.setApiBase(arguments[0]); return true;", [apiBase]);
    await installProbe(v);
    return v;
  } catch (err) {
    await app.close();
    throw err;
  }
}
