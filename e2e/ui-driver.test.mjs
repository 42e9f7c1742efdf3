// The shared UI vocabulary behaves the same in Chromium and in the desktop host.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { launchChromium } from "./lib/browser.mjs";
import { startDesktop } from "./lib/desktop.mjs";
import { browserUi, desktopUi, parseCombo } from "./lib/ui.mjs";
import { xTypingArgs } from "./lib/xinput.mjs";

const PAGE = `
  <label for="num">Sheet Number</label><input id="num">
  <button aria-label="Accept and next" title="Accept">✓</button>
  <button>Plain text</button>
  <div role="menuitem">Copy</div>
  <button style="display:none">Hidden</button>
  <label><input type="checkbox" style="opacity:0" aria-label="Auto Export">Auto</label>
  <p id="log"></p>`;

const LOGGER = `
  window.__log = [];
  const log = (t) => { window.__log.push(t); document.getElementById("log").textContent = window.__log.join(" "); };
  document.querySelectorAll("button, [role=menuitem]").forEach((b) => b.addEventListener("click", () => log("click:" + (b.getAttribute("aria-label") || b.textContent))));
  document.querySelectorAll("button").forEach((b) => b.addEventListener("contextmenu", (e) => { e.preventDefault(); log("menu:" + b.textContent); }));
  window.addEventListener("keydown", (e) => { if (e.ctrlKey && e.key === "Enter") log("combo:ctrl+enter"); if (e.key === "Escape") log("esc"); }, true);
  document.body.addEventListener("dragover", (e) => e.preventDefault());
  document.body.addEventListener("drop", (e) => { e.preventDefault(); log("drop:" + Array.from(e.dataTransfer.files).map((f) => f.name).join(",")); });`;

async function exercise(ui) {
  await ui.click("Accept and next");
  await ui.click({ name: "Plain text", role: "button" });
  await ui.click({ name: "copy", exact: false, role: "menuitem" });
  await ui.rightClick("Plain text");
  assert.equal(await ui.exists("Hidden"), false);
  await ui.click({ name: "Auto Export", role: "checkbox" });
  assert.equal(await ui.evaluate("return document.querySelector('[aria-label=\\'Auto Export\\']').checked"), true);
  await ui.fill("Sheet Number", "A-101");
  assert.equal(await ui.evaluate("return document.getElementById('num').value"), "A-101");
  assert.deepEqual(await ui.focused(), { name: "Sheet Number", role: "textbox" });
  await ui.fill("Sheet Number", "B-2");
  assert.equal(await ui.evaluate("return document.getElementById('num').value"), "B-2");
  // A typist's keys as one stream (real X events in the host): text, then a combo.
  await ui.typeAtPace(["3 c", { press: "Mod+Enter" }], { delayMs: 40 });
  await ui.waitForText("combo:ctrl+enter");
  assert.equal(await ui.evaluate("return document.getElementById('num').value"), "B-23 c");
  await ui.press("Mod+Enter", "Escape");
  await ui.waitForText("combo:ctrl+enter esc");
  assert.deepEqual(await ui.evaluate("return window.__log"), [
    "click:Accept and next", "click:Plain text", "click:Copy", "menu:Plain text", "combo:ctrl+enter", "combo:ctrl+enter", "esc",
  ]);
  assert.match(await ui.screenshot("driver"), /01-driver\.png$/);
}

test("key combos name their modifiers and key", () => {
  const cases = [
    ["Mod+Enter", {}, { mods: ["Control"], key: "Enter" }],
    ["Mod+Enter", { mac: true }, { mods: ["Meta"], key: "Enter" }],
    ["Mod+Shift+K", {}, { mods: ["Control", "Shift"], key: "K" }],
    ["Alt+ArrowUp", {}, { mods: ["Alt"], key: "ArrowUp" }],
    ["Mod++", {}, { mods: ["Control"], key: "+" }],
    ["Escape", {}, { mods: [], key: "Escape" }],
  ];
  for (const [combo, opts, want] of cases) assert.deepEqual(parseCombo(combo, opts), want, combo);
  assert.throws(() => parseCombo("Hyper+X"), /unknown modifier/);
});

test("a typist's keys become one xdotool stream of keys pressed and released at once", () => {
  const steps = ["M-2 b", { press: parseCombo("Mod+Enter") }, { press: parseCombo("Shift+Tab") }, { press: parseCombo("ArrowDown") }];
  assert.deepEqual(xTypingArgs(steps, 60), ["key", "--delay", "60", "M", "minus", "2", "space", "b", "ctrl+Return", "shift+Tab", "Down"]);
  assert.throws(() => xTypingArgs(["é"], 60), /no keysym/);
});

test("the vocabulary drives a page in Chromium, drops included", async () => {
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.setContent(`<!doctype html><body style="min-height:400px">${PAGE}<script>${LOGGER}</script></body>`);
    const ui = browserUi(page, { artifacts: "ui-driver-browser" });
    await exercise(ui);
    const pdf = join(process.env.TMPDIR ?? "/tmp", "driver drop.pdf");
    writeFileSync(pdf, "%PDF-1.4\n");
    await ui.dropFiles([pdf]);
    await ui.waitForText("drop:driver drop.pdf");
  } finally {
    await browser.close();
  }
});

test("the vocabulary drives a page in the desktop host", async () => {
  const app = await startDesktop();
  try {
    await app.openPage("e2e-harness.html");
    // The page's policy refuses eval and new Function; an executed script body is not subject to it.
    await app.execute(`document.body.innerHTML = arguments[0];`, [PAGE]);
    await app.execute(LOGGER);
    const ui = desktopUi(app, { artifacts: "ui-driver-desktop" });
    await exercise(ui).catch(async (err) => {
      await ui.screenshot("failure").catch(() => undefined);
      throw err;
    });
  } finally {
    await app.closeWindow();
  }
});
