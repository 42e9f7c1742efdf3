// The application shell: title bar, window buttons, drag region and resize
// handles in the real desktop host (Xvfb has no window manager, so GTK moves and
// resizes the window itself, and minimize/maximize requests are seen as the
// client messages a window manager would receive); the same page in Chromium,
// where the buttons do nothing. Both run under the page's content policy. The
// theme chosen last time comes back on the next start.
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { test } from "node:test";
import { promisify } from "node:util";

import { launchChromium, serveDist } from "./lib/browser.mjs";
import { startDesktop, waitFor } from "./lib/desktop.mjs";
import { browserUi, desktopUi } from "./lib/ui.mjs";

const run = promisify(execFile);

const POLICY = "script-src 'self' 'wasm-unsafe-eval'; object-src 'none'; base-uri 'none'";

/** Layout facts of the shell, read in the page. */
const SHELL_FACTS = `
  const bar = document.querySelector('[data-drag-region="true"]');
  const box = (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; };
  const buttons = [...bar.querySelectorAll('[role="button"]')];
  return {
    bar: box(bar),
    dragRegion: [...document.querySelectorAll('[data-drag-region="true"]')].map((el) => el.textContent),
    name: box([...bar.children].find((el) => el.textContent === "Ambrel")),
    buttons: buttons.map((b) => ({ label: b.getAttribute("aria-label"), tabIndex: b.tabIndex, ...box(b) })),
    handles: [...document.querySelectorAll("[data-resize-handle]")].map((h) => ({ direction: h.dataset.resizeHandle, cursor: getComputedStyle(h).cursor, ...box(h) })),
    mirrors: document.querySelectorAll("[data-webkit-paint-mirror]").length,
    policy: document.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? null,
    path: location.pathname,
    viewport: { width: innerWidth, height: innerHeight },
  };`;

/** Runs the pointer through `steps` of real X input (xdotool), one after another. */
async function xinput(steps) {
  for (const step of steps) await run("xdotool", step.map(String));
}

// The presses and releases the page has seen (counted before any handler of the page).
const PRESSES = `if (!window.__presses) {
  window.__presses = { down: 0, up: 0 };
  addEventListener("mousedown", () => window.__presses.down++, true);
  addEventListener("mouseup", () => window.__presses.up++, true);
}
return window.__presses;`;

/**
 * Presses the primary (or given) button at screen point `from`, moves by (dx, dy)
 * in two steps and releases. The moves wait until the page has seen the press
 * and a later call to the host has been answered, so that whatever the press
 * asked of the host (a move or resize) has begun.
 */
async function pressAndMove(app, from, dx, dy, button = 1) {
  const before = await app.execute(PRESSES);
  await xinput([["mousemove", from.x, from.y], ["mousedown", button]]);
  await waitFor(async () => (await app.execute(PRESSES)).down > before.down, { what: "the press in the page" });
  await app.invoke("plugin:app|name");
  await xinput([
    ["mousemove", from.x + Math.round(dx / 3), from.y + Math.round(dy / 3)],
    ["mousemove", from.x + dx, from.y + dy],
    ["mouseup", button],
  ]);
  return before;
}

/** Waits until the page has seen the release after `before` and the host has answered a later call. */
async function released(app, before) {
  await waitFor(async () => (await app.execute(PRESSES)).up > before.up, { what: "the release in the page" });
  await app.invoke("plugin:app|name");
}

/** Window-manager requests sent to the root window (xev on SubstructureNotify). */
function watchRootMessages() {
  const xev = spawn("xev", ["-root", "-event", "substructure"], { stdio: ["ignore", "pipe", "ignore"] });
  let out = "";
  xev.stdout.on("data", (d) => (out += d));
  return {
    types: () => [...out.matchAll(/ClientMessage event[^\n]*\n\s*message_type 0x[0-9a-f]+ \(([^)]+)\)/g)].map((m) => m[1]),
    stop: () => xev.kill(),
  };
}

test("desktop host: the title bar and the resize handles drive the real window", async (t) => {
  const app = await startDesktop();
  const messages = watchRootMessages();
  try {
    const ui = desktopUi(app, { artifacts: "shell-desktop" });
    await ui.find({ name: "Minimize", role: "button" });
    // The host loads /index.html; the shell shows it at /.
    await waitFor(() => app.execute("return location.pathname === '/'"), { what: "the route /" });

    await t.test("Windows layout: a 34 px bar, the name after 12 px, three buttons at the right, eight handles", async () => {
      const facts = await app.execute(SHELL_FACTS);
      assert.equal(facts.policy, POLICY);
      assert.equal(facts.path, "/");
      assert.deepEqual(facts.bar, { x: 0, y: 0, width: facts.viewport.width, height: 35 }, "34 px and the 1 px border below");
      assert.equal(facts.name.x, 12);
      assert.deepEqual(facts.dragRegion.length, 3);
      assert.deepEqual(facts.buttons.map((b) => [b.label, b.tabIndex, b.width, b.height]), [
        ["Minimize", -1, 46, 34],
        ["Maximize", -1, 46, 34],
        ["Close", -1, 46, 34],
      ]);
      assert.equal(facts.buttons[2].x + 46, facts.viewport.width);
      const w = facts.viewport.width, h = facts.viewport.height;
      assert.deepEqual(facts.handles.map((x) => [x.direction, x.cursor, x.x, x.y, x.width, x.height]), [
        ["North", "ns-resize", 8, 0, w - 16, 4],
        ["South", "ns-resize", 8, h - 4, w - 16, 4],
        ["West", "ew-resize", 0, 8, 4, h - 16],
        ["East", "ew-resize", w - 4, 8, 4, h - 16],
        ["NorthWest", "nwse-resize", 0, 0, 9, 9],
        ["NorthEast", "nesw-resize", w - 9, 0, 9, 9],
        ["SouthWest", "nesw-resize", 0, h - 9, 9, 9],
        ["SouthEast", "nwse-resize", w - 9, h - 9, 9, 9],
      ]);
    });

    await t.test("WebKit: one paint mirror, last in the head, also after a rule is inserted", async () => {
      const after = await app.executeAsync(`
        const done = arguments[0];
        const style = document.createElement("style");
        document.head.appendChild(style);
        style.sheet.insertRule(".e2e-probe { color: rgb(1, 2, 3); }");
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const mirrors = document.querySelectorAll("[data-webkit-paint-mirror]");
          done({ count: mirrors.length, last: document.head.lastElementChild === mirrors[0], copied: mirrors[0].textContent.includes(".e2e-probe") });
        }));`);
      assert.deepEqual(after, { count: 1, last: true, copied: true });
    });

    await t.test("a press on the name moves the window; a press on a button does not", async () => {
      const start = await app.geometry();
      const facts = await app.execute(SHELL_FACTS);
      const name = { x: start.x + Math.round(facts.name.x + facts.name.width / 2), y: start.y + 17 };
      await pressAndMove(app, name, 90, 60);
      const moved = await waitFor(async () => {
        const g = await app.geometry();
        return g.x === start.x + 90 && g.y === start.y + 60 && g;
      }, { what: "the window to follow the pointer" });
      assert.deepEqual([moved.width, moved.height], [start.width, start.height]);

      const minimize = facts.buttons[0];
      await released(app, await pressAndMove(app, { x: moved.x + Math.round(minimize.x + 23), y: moved.y + 17 }, 0, 120));
      assert.deepEqual(await app.geometry(), moved);
      assert.deepEqual(messages.types(), [], "pressing a button and letting go elsewhere sends nothing");
    });

    await t.test("primary presses on the handles resize the window; other buttons do nothing", async () => {
      const start = await app.geometry();
      const corner = { x: start.x + start.width - 3, y: start.y + start.height - 3 };
      await released(app, await pressAndMove(app, corner, 120, 0, 3));
      await released(app, await pressAndMove(app, corner, 120, 0, 2));
      assert.deepEqual(await app.geometry(), start);

      await pressAndMove(app, corner, -100, -60);
      const resized = await waitFor(async () => {
        const g = await app.geometry();
        return g.width === start.width - 100 && g.height === start.height - 60 && g;
      }, { what: "the south-east resize" });
      assert.deepEqual([resized.x, resized.y], [start.x, start.y]);

      const west = { x: resized.x + 1, y: resized.y + Math.round(resized.height / 2) };
      await pressAndMove(app, west, 40, 0);
      const narrowed = await waitFor(async () => {
        const g = await app.geometry();
        return g.x === resized.x + 40 && g.width === resized.width - 40 && g;
      }, { what: "the west resize" });
      assert.equal(narrowed.height, resized.height);
    });

    await t.test("Minimize and Maximize reach the window; a double press on the spacer toggles maximize", async () => {
      await ui.click({ name: "Minimize", role: "button" });
      await waitFor(() => messages.types().includes("WM_CHANGE_STATE"), { what: "the iconify request" });
      await ui.click({ name: "Maximize", role: "button" });
      await waitFor(() => messages.types().includes("_NET_WM_STATE"), { what: "the maximize request" });
      const before = messages.types().filter((m) => m === "_NET_WM_STATE").length;
      const g = await app.geometry();
      await xinput([["mousemove", g.x + Math.round(g.width / 2), g.y + 17], ["click", "--repeat", 2, "--delay", 80, 1]]);
      await waitFor(() => messages.types().filter((m) => m === "_NET_WM_STATE").length > before, { what: "the double-press maximize" });
      assert.equal(await ui.exists({ name: "Maximize", role: "button" }), true, "the middle button keeps its label");
    });

    await t.test("Close closes the window and the host exits", async () => {
      // The window goes away while the driver still answers the click.
      await ui.click({ name: "Close", role: "button" }).catch(() => undefined);
      await app.waitForExit();
    });
  } finally {
    messages.stop();
    await app.close();
  }
});

test("plain browser: the buttons do nothing, no handles, no mirror, scripts only from the app", async () => {
  const site = await serveDist();
  let browser;
  try {
    browser = await launchChromium();
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    const refusals = [];
    page.on("console", (m) => /Content Security Policy/.test(m.text()) && refusals.push(m.text()));
    await page.goto(`${site.origin}/index.html`);
    const ui = browserUi(page, { artifacts: "shell-browser" });
    await ui.find({ name: "Close", role: "button" });

    const facts = await ui.evaluate(SHELL_FACTS);
    assert.equal(facts.policy, POLICY);
    assert.equal(facts.path, "/", "the page's own path shows the workspace at /");
    // Any other path goes back to / in place of its own history entry.
    const routed = await page.evaluate(async () => {
      history.pushState(null, "", "/somewhere/else");
      const entries = history.length;
      dispatchEvent(new PopStateEvent("popstate"));
      while (location.pathname !== "/") await new Promise((r) => setTimeout(r, 10));
      return { path: location.pathname, added: history.length - entries };
    });
    assert.deepEqual(routed, { path: "/", added: 0 });
    assert.deepEqual(facts.buttons.map((b) => b.label), ["Minimize", "Maximize", "Close"]);
    assert.equal(facts.name.x, 12);
    assert.deepEqual([facts.handles.length, facts.mirrors], [0, 0]);

    for (const label of ["Minimize", "Maximize", "Close"]) await ui.click({ name: label, role: "button" });
    assert.equal(await ui.exists({ name: "Close", role: "button" }), true);

    // No browser menu outside fields: the page prevents the default.
    const menus = await page.evaluate(() => {
      const probe = document.createElement("div");
      probe.innerHTML = '<input data-t="field"><span data-t="text">t</span><div contenteditable="true"><b data-t="editable">e</b></div>';
      document.body.appendChild(probe);
      const open = (name) => probe.querySelector(`[data-t="${name}"]`).dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
      const result = { field: open("field"), text: open("text"), editable: open("editable") };
      probe.remove();
      return result;
    });
    assert.deepEqual(menus, { field: true, text: false, editable: true });

    assert.deepEqual(refusals, [], "the app itself runs under its policy");
    // The policy refuses script the page did not ship.
    const added = await page.evaluate(async () => {
      const s = document.createElement("script");
      s.textContent = "window.__injected = true";
      document.body.appendChild(s);
      window.setTimeout("window.__timer = true", 0);
      // A timer set later with the same delay runs after the one above would have.
      await new Promise((r) => setTimeout(r, 0));
      return { inline: window.__injected === true, timer: window.__timer === true };
    });
    assert.deepEqual([added.inline, added.timer], [false, false]);
    await waitFor(() => refusals.length >= 2, { what: "the refusals" });
    assert.deepEqual(errors, []);
  } finally {
    await browser?.close();
    await site.close();
  }
});

test("desktop host: the theme chosen last time is the theme of the next start", async () => {
  const background = (app) =>
    app.execute("const p = document.querySelector('.fui-FluentProvider'); return p ? getComputedStyle(p).backgroundColor : null");
  let app = await startDesktop();
  try {
    await waitFor(() => background(app), { what: "the themed root" });
    assert.equal(await background(app), "rgb(255, 255, 255)", "light without a stored choice");
    await app.execute("localStorage.setItem('ambrel_theme_dark', '1')");
    await app.closeWindow();
    app = await startDesktop({ home: app.home });
    await waitFor(async () => (await background(app)) === "rgb(41, 41, 41)", { what: "the dark theme" });
  } finally {
    await app.closeWindow();
  }
});
