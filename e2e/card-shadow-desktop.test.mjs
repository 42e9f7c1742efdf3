// The cards' shadow in the desktop host: painted from the prepared image, it looks
// as shadow 16 blurred by WebKit itself does, pixel for pixel within a few levels.
import assert from "node:assert/strict";
import { test } from "node:test";
import { startDesktop } from "./lib/desktop.mjs";
import { desktopUi } from "./lib/ui.mjs";

const CARD = `return [...document.querySelectorAll("div")].find((d) => getComputedStyle(d).borderImageSource.startsWith('url("data:image/png')) ?? null;`;

// Compares two screenshots in the page around the card (its edge and 40 px of shadow either side).
const COMPARE = `
  const [a, b, r] = arguments;
  const done = arguments[arguments.length - 1];
  const load = (d) => new Promise((res, rej) => { const i = new Image(); i.onload = () => res(i); i.onerror = rej; i.src = "data:image/png;base64," + d; });
  Promise.all([load(a), load(b)]).then(([ia, ib]) => {
    const px = (img) => { const c = document.createElement("canvas"); c.width = img.width; c.height = img.height; const x = c.getContext("2d"); x.drawImage(img, 0, 0); return x.getImageData(0, 0, c.width, c.height).data; };
    const da = px(ia), db = px(ib), w = ia.width;
    let max = 0, sum = 0, n = 0;
    for (let y = Math.max(0, r.y - 40); y < Math.min(ia.height, r.y + r.h + 40); y++) {
      for (let x = Math.max(0, r.x - 40); x < Math.min(w, r.x + r.w + 40); x++) {
        if (x > r.x + 40 && x < r.x + r.w - 40 && y > r.y + 40 && y < r.y + r.h - 40) continue;
        const i = (y * w + x) * 4;
        for (let k = 0; k < 3; k++) { const d = Math.abs(da[i + k] - db[i + k]); sum += d; n++; if (d > max) max = d; }
      }
    }
    done({ max, mean: sum / n, n });
  }, (e) => done({ error: String(e) }));
`;

test("the empty workspace's card shadow matches shadow 16 blurred by WebKit", async () => {
  const app = await startDesktop();
  try {
    const ui = desktopUi(app, { artifacts: "card-shadow-desktop" });
    await ui.waitForText("Let's get started!");
    const rect = await ui.evaluate(`const el = (() => { ${CARD} })(); if (!el) return null;
      const r = el.getBoundingClientRect(); return { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };`);
    assert.ok(rect, "a card paints the prepared shadow image");
    const prepared = (await ui.screenshotPng()).toString("base64");
    await ui.evaluate(`const el = (() => { ${CARD} })(); el.style.borderImageSource = "none"; el.style.boxShadow = getComputedStyle(el).getPropertyValue("--shadow16");`);
    const blurred = (await ui.screenshotPng()).toString("base64");
    const diff = await app.executeAsync(COMPARE, [prepared, blurred, rect]);
    assert.equal(diff.error, undefined);
    assert.ok(diff.n > 100_000, `compared ${diff.n} channel values`);
    assert.ok(diff.max <= 16, `largest difference ${diff.max} of 255`);
    assert.ok(diff.mean <= 0.5, `mean difference ${diff.mean.toFixed(3)}`);
  } finally {
    await app.close();
  }
});
