// One small vocabulary for UI tests, the same in Chromium (playwright-core) and in
// the desktop host (WebKitWebDriver). A test reads like what the user does:
//
//   const ui = browserUi(page, { artifacts: "road-browser" });   // or desktopUi(app, {...})
//   await ui.click("Add Files");                    // by accessible name (any named role)
//   await ui.click({ name: "Accept", role: "button" });
//   await ui.typeThenDoubleClick("A-1", { name: "Close", role: "button" });   // one input sequence, no pause between
//   await ui.fill("Sheet Number", "A-101");         // clears the field, then types
//   await ui.press("Mod+Enter");                    // Mod: Ctrl here (Meta on Mac agents)
//   await ui.type("A-1");                           // into the focused element
//   await ui.waitForText("Renamed 3 files");
//   await ui.waitFor({ name: "Accept", role: "button" });
//   await ui.dropFiles([pathA, pathB]);             // real drop: DataTransfer (browser) or a GTK drag (desktop)
//   await ui.scrollToEnd("[data-file-table]");      // a scrolling area to its end
//   await ui.screenshot("added");                   // build/e2e-artifacts/<artifacts>/NN-added.png
//   await ui.resizeWindow(900, 600);                // the window (desktop) or the viewport (browser)
//   await ui.reach({ name: "Accept", role: "button" }); // {inside, onTop, hit, rect}: on screen and uncovered?
//   await ui.clickAt({ name: "Accept", role: "button" }); // a pointer click where it is, nothing scrolled
//   await ui.typeAtPace(["M-201", { press: "Tab" }, "PLAN"]);  // a typist's keys, 60 ms apart (desktop: real X events)
//   await ui.pointerAtPace(x, y, { count: 2 });     // a person's clicks at a viewport point (desktop: real X events)
//
// A query is a name (string: exact after whitespace folding) or {name, role, exact: false, within}.
// `within` is a CSS selector limiting the search. Only visible elements count.

import { execFile, spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { waitFor } from "./desktop.mjs";
import { xClick, xTyping } from "./xinput.mjs";

const run = promisify(execFile);
const repo = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const ARTIFACTS_DIR = join(repo, "build", "e2e-artifacts");

// Runs in the page: finds the elements a query names. Kept as source text so both
// drivers can send it (Playwright's evaluate and WebDriver's execute/sync).
const FINDER = String.raw`
const implicitRole = (el) => {
  const tag = el.tagName.toLowerCase();
  const type = (el.getAttribute("type") || "text").toLowerCase();
  if (tag === "button" || tag === "summary") return "button";
  if (tag === "a" && el.hasAttribute("href")) return "link";
  if (tag === "input") {
    if (type === "checkbox") return "checkbox";
    if (type === "radio") return "radio";
    if (type === "range") return "slider";
    if (type === "number") return "spinbutton";
    if (["button", "submit", "reset", "image"].includes(type)) return "button";
    if (type === "hidden") return null;
    return "textbox";
  }
  if (tag === "textarea") return "textbox";
  if (tag === "select") return "combobox";
  if (/^h[1-6]$/.test(tag)) return "heading";
  if (tag === "img") return "img";
  if (tag === "option") return "option";
  if (tag === "dialog") return "dialog";
  if (tag === "table") return "table";
  if (tag === "tr") return "row";
  if (tag === "td") return "cell";
  if (tag === "th") return "columnheader";
  return null;
};
const roleOf = (el) => (el.getAttribute("role") || "").trim().split(/\s+/)[0] || implicitRole(el);
const fold = (s) => (s || "").replace(/\s+/g, " ").trim();
const textOf = (el) => fold(el.innerText !== undefined ? el.innerText : el.textContent);
const byIds = (ids) => fold(ids.split(/\s+/).map((id) => { const t = document.getElementById(id); return t ? textOf(t) : ""; }).join(" "));
const nameOf = (el) => {
  const labelledBy = el.getAttribute("aria-labelledby");
  if (labelledBy) { const n = byIds(labelledBy); if (n) return n; }
  const aria = fold(el.getAttribute("aria-label"));
  if (aria) return aria;
  const tag = el.tagName.toLowerCase();
  if (["input", "textarea", "select"].includes(tag)) {
    if (el.labels && el.labels.length) return fold(Array.from(el.labels).map(textOf).join(" "));
    const ph = fold(el.getAttribute("placeholder"));
    if (ph) return ph;
  }
  if (tag === "img") { const alt = fold(el.getAttribute("alt")); if (alt) return alt; }
  const role = roleOf(el);
  if (role && !["textbox", "combobox", "img", "dialog", "table", "grid", "list", "listbox", "menu", "toolbar", "region", "group", "tablist", "tabpanel", "progressbar", "slider", "separator"].includes(role)) {
    const t = textOf(el);
    if (t) return t;
  }
  return fold(el.getAttribute("title"));
};
const visible = (el) => {
  if (!el.isConnected) return false;
  const r = el.getBoundingClientRect();
  if (r.width === 0 && r.height === 0) return false;
  const cs = getComputedStyle(el);
  // Fluent draws switches, check boxes and radios over transparent inputs: those count.
  const transparent = Number(cs.opacity) === 0 && el.tagName !== "INPUT";
  return cs.visibility !== "hidden" && cs.display !== "none" && !transparent;
};
const find = (q) => {
  const root = q.within ? document.querySelector(q.within) : document;
  if (!root) return [];
  const want = fold(q.name);
  const out = [];
  for (const el of root.querySelectorAll("*")) {
    const role = roleOf(el);
    const named = role || el.hasAttribute("aria-label") || el.hasAttribute("title");
    if (!named) continue;
    if (q.role && role !== q.role) continue;
    const n = nameOf(el);
    if (q.name !== undefined && !(q.exact === false ? n.toLowerCase().includes(want.toLowerCase()) : n === want)) continue;
    if (!visible(el)) continue;
    out.push(el);
  }
  // Prefer the innermost match: a named cell inside a named row names the cell.
  return out.filter((el) => !out.some((other) => other !== el && el.contains(other) && roleOf(other) === roleOf(el)));
};
const rectOf = (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height }; };
const reach = (el, alongside) => {
  const r = el.getBoundingClientRect();
  const inside = r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight;
  const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
  const other = alongside ? [...document.querySelectorAll(alongside)].find(visible) : null;
  return {
    inside,
    onTop: !!hit && el.contains(hit),
    hit: hit ? (nameOf(hit) || hit.tagName.toLowerCase()) : null,
    rect: rectOf(el),
    viewport: { width: innerWidth, height: innerHeight },
    alongside: other ? rectOf(other) : null,
  };
};
`;

const toQuery = (q) => (typeof q === "string" ? { name: q } : q);
const describe = (q) => JSON.stringify(toQuery(q));

/** Splits "Mod+Shift+K" into modifier names and the key; Mod is Control on this platform. */
export function parseCombo(combo, { mac = false } = {}) {
  const parts = combo.split("+");
  // "Mod++" names the plus key.
  const key = combo.endsWith("++") ? "+" : parts.pop();
  const mods = parts.filter(Boolean).map((m) => {
    const lower = m.toLowerCase();
    if (lower === "mod") return mac ? "Meta" : "Control";
    if (lower === "ctrl" || lower === "control") return "Control";
    if (lower === "cmd" || lower === "meta") return "Meta";
    if (lower === "shift") return "Shift";
    if (lower === "alt" || lower === "option") return "Alt";
    throw new Error(`unknown modifier ${m} in ${combo}`);
  });
  return { mods, key };
}

function artifactsFolder(name) {
  const dir = join(ARTIFACTS_DIR, name ?? "misc");
  mkdirSync(dir, { recursive: true });
  return dir;
}

function common(driver, options) {
  let shots = 0;
  const ui = {
    ...driver,
    /** The visible elements a query names (driver element handles). */
    findAll: (q) => driver.findAll(toQuery(q)),
    /** The one element a query names; waits for it to appear. */
    async find(q, { timeoutMs = 15000 } = {}) {
      return waitFor(async () => (await driver.findAll(toQuery(q)))[0], { timeoutMs, what: describe(q) });
    },
    async exists(q) {
      return (await driver.findAll(toQuery(q))).length > 0;
    },
    waitFor(q, opts) {
      return ui.find(q, opts);
    },
    async waitForGone(q, { timeoutMs = 15000 } = {}) {
      await waitFor(async () => (await driver.findAll(toQuery(q))).length === 0, { timeoutMs, what: `${describe(q)} to go` });
    },
    async click(q, opts) {
      await driver.clickElement(await ui.find(q, opts));
    },
    async rightClick(q, opts) {
      await driver.contextClickElement(await ui.find(q, opts));
    },
    async fill(q, text, opts) {
      const el = await ui.find(q, opts);
      await driver.clickElement(el);
      await ui.press("Mod+a");
      await ui.press("Delete");
      if (text) await driver.typeText(text);
    },
    type: (text) => driver.typeText(text),
    async typeThenDoubleClick(text, q, opts) {
      await driver.typeThenDoubleClick(text, await ui.find(q, opts));
    },
    /** Presses key combos in turn: ui.press("Mod+Enter"), ui.press("ArrowDown", "ArrowDown"). */
    async press(...combos) {
      for (const combo of combos) await driver.pressCombo(parseCombo(combo));
    },
    /**
     * Where the element a query names is: {inside (wholly in the viewport), onTop (what lies at its
     * centre is it or inside it), hit (the name of what lies there), rect, viewport}, or null when
     * none is shown. `alongside`, a CSS selector: the first shown element it matches, read at the same
     * moment, as `alongside` (its rect, or null).
     */
    reach: (q, { alongside } = {}) =>
      driver.evaluate(`${FINDER}; const el = find(arguments[0])[0]; return el ? reach(el, arguments[1]) : null;`, [toQuery(q), alongside ?? null]),
    /** A pointer click at the centre of the element a query names, where it is: nothing is scrolled first. */
    async clickAt(q, opts) {
      await ui.find(q, opts);
      const at = await ui.reach(q);
      await driver.clickPoint(Math.round(at.rect.x + at.rect.width / 2), Math.round(at.rect.y + at.rect.height / 2));
    },
    /**
     * Types as a person at a keyboard does: `steps` are texts to type and combos to press
     * ({ press: "Tab" }), `delayMs` between keystrokes, sent as one stream without waiting for
     * the page. Resolves when every key is sent; the page may still be handling them.
     */
    typeAtPace: (steps, { delayMs = 60 } = {}) =>
      driver.typeAtPace(steps.map((s) => (typeof s === "string" ? s : { press: parseCombo(s.press) })), delayMs),
    /** Presses the pointer `count` times at a viewport point, `delayMs` apart (a double-click with 2), nothing scrolled. */
    pointerAtPace: (x, y, { count = 1, delayMs = 80 } = {}) => driver.pointerAtPace(Math.round(x), Math.round(y), count, delayMs),
    /** Resizes the window (desktop) or the viewport (browser) and waits until the page has that size. */
    async resizeWindow(width, height) {
      await driver.resize(width, height);
      await waitFor(() => driver.evaluate("return [innerWidth, innerHeight];").then(([w, h]) => w === width && h === height), {
        what: `a ${width} × ${height} window`,
      });
    },
    /** Waits until the page's visible text contains `text` (string or RegExp); answers the text. */
    async waitForText(text, { timeoutMs = 20000 } = {}) {
      return waitFor(
        async () => {
          const body = await driver.evaluate("return document.body ? document.body.innerText : ''");
          return (typeof text === "string" ? body.includes(text) : text.test(body)) && body;
        },
        { timeoutMs, what: `text ${text}` },
      );
    },
    /** Scrolls the element a CSS selector names to its end, as dragging its scroll bar down does. */
    scrollToEnd: (selector) =>
      driver.evaluate("const el = document.querySelector(arguments[0]); if (el) el.scrollTop = el.scrollHeight; return !!el;", [selector]),
    /** The accessible name and role of the focused element. */
    focused: () => driver.evaluate(`${FINDER}; const el = document.activeElement; return el ? { name: nameOf(el), role: roleOf(el) } : null;`),
    /** Runs a function body in the page with `args` as `arguments`. */
    evaluate: (body, args = []) => driver.evaluate(body, args),
    async screenshot(step) {
      const dir = artifactsFolder(options.artifacts);
      shots += 1;
      const file = join(dir, `${String(shots).padStart(2, "0")}-${step.replace(/[^\w.-]+/g, "-")}.png`);
      writeFileSync(file, await driver.screenshotPng());
      return file;
    },
  };
  return ui;
}

/** The vocabulary on a Playwright page (Chromium, the browser fallback). */
export function browserUi(page, options = {}) {
  const findAll = async (q) => {
    const handle = await page.evaluateHandle(`(() => { ${FINDER}; return find(${JSON.stringify(q)}); })()`);
    const props = await handle.getProperties();
    const out = [];
    for (const p of props.values()) {
      const el = p.asElement();
      if (el) out.push(el);
    }
    return out;
  };
  const keyName = (k) => (k.length === 1 ? k : k === "Esc" ? "Escape" : k === "Space" ? " " : k);
  return common(
    {
      kind: "browser",
      page,
      findAll,
      clickElement: (el) => el.click(),
      clickPoint: (x, y) => page.mouse.click(x, y),
      resize: (width, height) => page.setViewportSize({ width, height }),
      async typeThenDoubleClick(text, el) {
        await page.keyboard.type(text);
        await el.dblclick();
      },
      contextClickElement: (el) => el.click({ button: "right" }),
      typeText: (text) => page.keyboard.type(text),
      async pressCombo({ mods, key }) {
        await page.keyboard.press([...mods, keyName(key) === " " ? "Space" : keyName(key)].join("+"));
      },
      async typeAtPace(steps, delay) {
        for (const step of steps) {
          if (typeof step === "string") await page.keyboard.type(step, { delay });
          else await page.keyboard.press([...step.press.mods, keyName(step.press.key) === " " ? "Space" : keyName(step.press.key)].join("+"), { delay });
        }
      },
      pointerAtPace: (x, y, clickCount, delay) => page.mouse.click(x, y, { clickCount, delay }),
      evaluate: (body, args = []) => page.evaluate(({ body, args }) => new Function(body)(...args), { body, args }),
      screenshotPng: () => page.screenshot(),
      /** Drops files on the element a query names (default: the page's body) as a user's drop would. */
      async dropFiles(paths, { target } = {}) {
        const files = paths.map((p) => ({ name: basename(p), data: readFileSync(p).toString("base64") }));
        const el = target ? await common({ findAll }, options).find(target) : await page.$("body");
        await el.evaluate((node, files) => {
          const dt = new DataTransfer();
          for (const f of files) {
            const bytes = Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0));
            dt.items.add(new File([bytes], f.name, { type: "application/pdf" }));
          }
          const r = node.getBoundingClientRect();
          const at = { bubbles: true, cancelable: true, dataTransfer: dt, clientX: r.x + r.width / 2, clientY: r.y + r.height / 2 };
          node.dispatchEvent(new DragEvent("dragenter", at));
          node.dispatchEvent(new DragEvent("dragover", at));
          node.dispatchEvent(new DragEvent("drop", at));
        }, files);
      },
    },
    options,
  );
}

// W3C WebDriver key values.
const WD_KEYS = {
  Control: "\uE009", Shift: "\uE008", Alt: "\uE00A", Meta: "\uE03D",
  Enter: "\uE007", Escape: "\uE00C", Esc: "\uE00C", Tab: "\uE004", Backspace: "\uE003", Delete: "\uE017",
  ArrowUp: "\uE013", ArrowDown: "\uE015", ArrowLeft: "\uE012", ArrowRight: "\uE014",
  Home: "\uE011", End: "\uE010", PageUp: "\uE00E", PageDown: "\uE00F", Space: " ", Insert: "\uE016",
  F1: "\uE031", F2: "\uE032", F3: "\uE033", F4: "\uE034", F5: "\uE035", F6: "\uE036",
  F7: "\uE037", F8: "\uE038", F9: "\uE039", F10: "\uE03A", F11: "\uE03B", F12: "\uE03C",
};

const DROP_OVERLAY_SHOWN = `return document.body.innerText.includes("Drop PDF files here");`;

/** The vocabulary on the desktop host (an app from startDesktop). */
export function desktopUi(app, options = {}) {
  const s = `/session/${app.sessionId}`;
  const findAll = (q) => app.execute(`${FINDER}; return find(arguments[0]);`, [q]);
  const keys = (actions) => app.request("POST", `${s}/actions`, { actions: [{ type: "key", id: "keyboard", actions }] });
  const centre = (el) =>
    app.execute("const r = arguments[0].getBoundingClientRect(); return { x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) };", [el]);
  // A pointer source: `clicks` presses of `button` at x, y, after `wait` pauses (ticks of the sequence's other sources).
  const presses = (x, y, button, clicks = 1, wait = 0) => ({
    type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
    actions: [
      ...Array.from({ length: wait }, () => ({ type: "pause" })),
      { type: "pointerMove", x, y, origin: "viewport" },
      ...Array.from({ length: clicks }, () => [{ type: "pointerDown", button }, { type: "pointerUp", button }]).flat(),
    ],
  });
  const pointerAt = (x, y, button) => app.request("POST", `${s}/actions`, { actions: [presses(x, y, button)] });
  const shownAt = async (el) => {
    await app.execute("arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' });", [el]);
    return centre(el);
  };
  const pointer = async (el, button) => {
    const { x, y } = await shownAt(el);
    await pointerAt(x, y, button);
  };
  // WebKit's driver types a capital as its lower-case key unless Shift is held.
  const typing = (text) => {
    const shifted = (c) => c !== c.toLowerCase();
    return [...text].flatMap((c) => [
      ...(shifted(c) ? [{ type: "keyDown", value: WD_KEYS.Shift }] : []),
      { type: "keyDown", value: c }, { type: "keyUp", value: c },
      ...(shifted(c) ? [{ type: "keyUp", value: WD_KEYS.Shift }] : []),
    ]);
  };
  return common(
    {
      kind: "desktop",
      app,
      findAll,
      clickElement: (el) => pointer(el, 0),
      clickPoint: (x, y) => pointerAt(x, y, 0),
      async resize(width, height) {
        await run("xdotool", ["windowsize", await app.windowId(), String(width), String(height)]);
      },
      // WebDriver's secondary button also fires click in WebKit; a real X button 3 does not.
      async contextClickElement(el) {
        await app.execute("arguments[0].scrollIntoView({ block: 'nearest', inline: 'nearest' });", [el]);
        const { x, y } = await centre(el);
        const win = await app.geometry();
        await run("xdotool", ["mousemove", String(win.x + x), String(win.y + y), "click", "3"]);
      },
      typeText: (text) => keys(typing(text)),
      typeAtPace: async (steps, delayMs) => xTyping(await app.windowId(), steps, { delayMs }),
      async pointerAtPace(x, y, count, delayMs) {
        const win = await app.geometry();
        await xClick(win.x + x, win.y + y, { count, delayMs });
      },
      async typeThenDoubleClick(text, el) {
        const { x, y } = await shownAt(el);
        const typed = typing(text);
        await app.request("POST", `${s}/actions`, {
          actions: [{ type: "key", id: "keyboard", actions: typed }, presses(x, y, 0, 2, typed.length)],
        });
      },
      async pressCombo({ mods, key }) {
        const k = WD_KEYS[key] ?? key;
        const m = mods.map((x) => WD_KEYS[x]);
        await keys([
          ...m.map((value) => ({ type: "keyDown", value })),
          { type: "keyDown", value: k }, { type: "keyUp", value: k },
          ...m.reverse().map((value) => ({ type: "keyUp", value })),
        ]);
      },
      evaluate: (body, args = []) => app.execute(body, args),
      async screenshotPng() {
        // WebKit's driver takes the shot at the next rendering update, which a page
        // at rest never has: a faint pixel kept animating makes them until the shot is taken.
        await app.execute(`const m = document.createElement("div");
          m.id = "__ui-shot-tick";
          m.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
          document.body.appendChild(m);
          m.animate([{ opacity: 0.01 }, { opacity: 0.02 }], { duration: 100, iterations: Infinity, direction: "alternate" });`);
        try {
          return Buffer.from(await app.request("GET", `${s}/screenshot`), "base64");
        } finally {
          await app.execute(`document.getElementById("__ui-shot-tick")?.remove();`).catch(() => undefined);
        }
      },
      /**
       * Drops files on the window through a real GTK drag from another program
       * (the test build's ambrel-drag-source at 0,0, driven by xdotool). The window
       * is moved to x = 300 so the pointer can cross from the source into it.
       */
      async dropFiles(paths) {
        const dragSource = join(dirname(process.env.AMBREL_HOST_BINARY ?? ""), "ambrel-drag-source");
        const id = await app.windowId();
        await run("xdotool", ["windowmove", id, "300", "0"]);
        await waitFor(async () => (await app.geometry()).x >= 300, { what: "the moved window" });
        const source = spawn(dragSource, paths, { stdio: ["ignore", "pipe", "ignore"] });
        // "ready" once its window is mapped and takes presses; a named window may not be there yet.
        let ready = false;
        source.stdout.on("data", (d) => (ready ||= String(d).includes("ready")));
        try {
          await waitFor(() => ready, { what: "the drag source on screen" });
          const { width, height } = await app.geometry();
          const x = 300 + Math.round(width / 2);
          const y = Math.round(height / 2);
          for (const step of [["mousemove", "50", "50"], ["mousedown", "1"], ["mousemove", "60", "60"], ["mousemove", "80", "80"]]) {
            await run("xdotool", step);
          }
          // Into the window, nudged until the page shows files over it: the drag has begun and reached the window.
          let nudge = 0;
          await waitFor(
            async () => {
              nudge = (nudge + 1) % 2;
              await run("xdotool", ["mousemove", String(x + nudge * 20), String(y + nudge * 20)]);
              return app.execute(DROP_OVERLAY_SHOWN);
            },
            { what: "the drag over the window" },
          );
          await run("xdotool", ["mouseup", "1"]);
          // The overlay goes once the page has the drop, whose paths the source has handed over by then.
          await waitFor(async () => !(await app.execute(DROP_OVERLAY_SHOWN)), { what: "the drop delivered" });
        } finally {
          source.kill();
        }
      },
    },
    options,
  );
}
