// The viewer's end-to-end checks, shared by Chromium and the desktop host. A
// check drives the viewer harness page (window.__viewerHarness) through a small
// driver `v`:
//   v.ui                         the shared UI vocabulary (ui.mjs)
//   v.inPage(body, args)         runs an async function body in the page, answers its value
//   v.move(x, y)                 pointer to a client point
//   v.click(x, y)                primary-button click at a client point
//   v.drag(from, to, {shift})    primary-button drag between client points
//   v.ctrlWheel(x, y, deltaY)    one wheel event with Ctrl held, at a client point
//   v.source(name)               {localPath, bytes?}: how this driver hands the viewer a fixture
import assert from "node:assert/strict";
import { unlinkSync, writeFileSync } from "node:fs";
import { waitFor } from "./desktop.mjs";

// Helpers installed in the page: geometry and pixels of what the viewer shows.
const PROBE = String.raw`
window.__viewerProbe = {
  state() {
    const v = document.querySelector("[data-viewer-viewport]");
    const box = document.querySelector("[data-page-box]");
    const area = document.querySelector("[data-page-area]");
    const canvases = [...document.querySelectorAll("[data-canvas]")];
    const front = canvases.find((c) => c.dataset.front === "true");
    const label = document.querySelector("[data-zoom-label]");
    const r = (el) => { if (!el) return null; const b = el.getBoundingClientRect(); return { left: b.left, top: b.top, width: b.width, height: b.height, right: b.right, bottom: b.bottom }; };
    return {
      shown: !!area && area.dataset.shown === "true",
      front: front ? Number(front.dataset.canvas) : null,
      canvas: front ? { width: front.width, height: front.height } : null,
      viewport: v ? { ...r(v), scrollLeft: v.scrollLeft, scrollTop: v.scrollTop, clientWidth: v.clientWidth, clientHeight: v.clientHeight, scrollWidth: v.scrollWidth, scrollHeight: v.scrollHeight } : null,
      box: r(box),
      label: label ? label.textContent : null,
      text: document.body.innerText,
      polygons: [...document.querySelectorAll("[data-ocr-overlay] polygon")].map((p) => ({ index: Number(p.dataset.lineIndex), rect: r(p) })),
      tooltip: r(document.querySelector("[data-ocr-tooltip]")),
      tooltipText: document.querySelector("[data-ocr-tooltip]")?.textContent ?? null,
    };
  },
  /** Fraction of dark pixels of the front canvas under a client rectangle. */
  darkRatio(rect) {
    const c = [...document.querySelectorAll("[data-canvas]")].find((x) => x.dataset.front === "true");
    const b = c.getBoundingClientRect();
    const sx = c.width / b.width, sy = c.height / b.height;
    const x0 = Math.max(0, Math.floor((rect.left - b.left) * sx)), y0 = Math.max(0, Math.floor((rect.top - b.top) * sy));
    const x1 = Math.min(c.width, Math.ceil((rect.right - b.left) * sx)), y1 = Math.min(c.height, Math.ceil((rect.bottom - b.top) * sy));
    if (x1 <= x0 || y1 <= y0) return 0;
    const data = c.getContext("2d").getImageData(x0, y0, x1 - x0, y1 - y0).data;
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i + 3] > 0 && data[i] + data[i + 1] + data[i + 2] < 300) dark++;
    return dark / (data.length / 4);
  },
  /** Client point of a fraction of the page box. */
  boxPoint(fx, fy) {
    const b = document.querySelector("[data-page-box]").getBoundingClientRect();
    return { x: b.left + fx * b.width, y: b.top + fy * b.height };
  },
};
`;

export async function installProbe(v) {
  await v.inPage(`${PROBE}; return true;`);
}

export const state = (v) => v.inPage("return window.__viewerProbe.state();");

export async function waitState(v, test, what, timeoutMs = 30000) {
  let last;
  try {
    return await waitFor(async () => {
      last = await state(v);
      return test(last) ? last : false;
    }, { timeoutMs, intervalMs: 100, what });
  } catch (e) {
    e.message += `\nlast state: ${JSON.stringify({ ...last, text: last?.text?.slice(0, 300) })}`;
    throw e;
  }
}

/** Waits until nothing moves: the same front canvas, zoom label, box size and no preview transform for 500 ms. */
export async function settled(v, what = "a settled view") {
  const sig = (x) => JSON.stringify([x.front, x.label, x.box && Math.round(x.box.width), x.shown]);
  let last = null;
  let since = 0;
  return waitFor(async () => {
    const s = await state(v);
    const transform = await v.inPage("const b = document.querySelector('[data-page-box]'); return b ? b.style.transform : '';");
    const now = Date.now();
    if (transform || !last || sig(s) !== sig(last)) {
      last = s;
      since = now;
      return false;
    }
    return now - since >= 500 ? s : false;
  }, { what, timeoutMs: 30000, intervalMs: 100 });
}

let serial = 0;
/** A ViewerDocument for a fixture; opts may set documentId, status, localPath. */
export async function viewerDocument(v, name, opts = {}) {
  serial += 1;
  const fileId = `row-${serial}`;
  const source = opts.localPath !== undefined ? { localPath: opts.localPath } : await v.source(name);
  return {
    documentId: opts.documentId ?? fileId,
    fileId,
    filename: name,
    status: opts.status ?? "completed",
    fileSizeMb: 0,
    createdAt: "",
    localPath: source.localPath ?? undefined,
    rotation: opts.rotation ?? null,
  };
}

/** Hands the viewer a document and waits until it has settled on it (the previous drawing is then gone). */
export async function show(v, doc) {
  await v.inPage("window.__viewerHarness.setDocument(arguments[0]); return true;", [doc]);
  if (!doc) return;
  const key = doc.fileId || doc.documentId || doc.localPath;
  await waitFor(
    () => v.inPage("const el = document.querySelector('[data-viewer-viewport]'); return !!el && el.dataset.documentKey === arguments[0];", [key]),
    { timeoutMs: 30000, intervalMs: 20, what: `the viewer to settle on ${doc.filename}` },
  );
}

export const call = (v, op, ...args) => v.inPage(`window.__viewerHarness.handle()[arguments[0]](...arguments[1]); return true;`, [op, args]);

const near = (a, b, tol, what) => assert.ok(Math.abs(a - b) <= tol, `${what}: ${a} vs ${b} (±${tol})`);

// ---------------------------------------------------------------------------

/** A large sheet renders at zoom 1 into the capped canvas, opening at its lower-right corner. */
export async function checkLargeSheet(v) {
  await v.inPage("window.__viewerHarness.setPinLowerRight(false); return true;");
  const before = await v.inPage("return window.__viewerHarness.pdfjsLoaded();");
  assert.equal(before, false, "pdf.js is not loaded before the first document");
  await show(v, await viewerDocument(v, "arch-e-sheet.pdf"));
  const s = await waitState(v, (x) => x.shown && x.canvas, "the ARCH E sheet");
  assert.equal(s.label, "100%");
  assert.deepEqual(s.canvas, { width: 3456, height: 2592 });
  near(s.box.width, 3456, 0.5, "page box width");
  // The first sheet opens at the snapshot's initial value: the lower-right corner.
  near(s.viewport.scrollLeft, s.viewport.scrollWidth - s.viewport.clientWidth, 1, "scrolled to the right edge");
  near(s.viewport.scrollTop, s.viewport.scrollHeight - s.viewport.clientHeight, 1, "scrolled to the bottom");
  // Drawn: the title block's sheet number is dark, the empty field above it is not.
  const number = await v.inPage("return window.__viewerProbe.darkRatio(arguments[0]);", [
    await v.inPage("const a = window.__viewerProbe.boxPoint(3170/3456, 2520/2592), b = window.__viewerProbe.boxPoint(3380/3456, 2570/2592); return { left: a.x, top: a.y, right: b.x, bottom: b.y };"),
  ]);
  const blank = await v.inPage("return window.__viewerProbe.darkRatio(arguments[0]);", [
    await v.inPage("const a = window.__viewerProbe.boxPoint(2600/3456, 1900/2592), b = window.__viewerProbe.boxPoint(2900/3456, 2100/2592); return { left: a.x, top: a.y, right: b.x, bottom: b.y };"),
  ]);
  assert.ok(number > 0.03, `sheet number drawn (${number})`);
  assert.equal(blank, 0, "blank field stays blank");
  return s;
}

/** Zoom in renders into the back canvas, which then comes to the front at the new size. */
export async function checkCanvasSwap(v) {
  const before = await settled(v);
  await v.ui.click("Zoom in");
  const after = await waitState(v, (s) => s.label === "125%" && s.front !== before.front, "the swap after zoom in");
  assert.deepEqual(after.canvas, { width: 4096, height: 3072 }, "the longer side is capped at 4,096 device pixels");
  near(after.box.width, 3456 * 1.25, 0.5, "the page box takes the new size");
  await v.ui.click("Fit to page");
  const fit = await waitState(v, (s) => s.front === before.front && s.label !== "125%", "fit to page");
  assert.ok(fit.box.width <= fit.viewport.clientWidth - 23 && fit.box.height <= fit.viewport.clientHeight - 23, "the page fits less 24 px");
  return fit;
}

/** Ctrl with the wheel keeps the content point under the pointer. */
export async function checkZoomAroundCursor(v) {
  await v.ui.click("Fit to width");
  const s = await settled(v, "fit to width");
  const p = await v.inPage("return window.__viewerProbe.boxPoint(0.8, 0.85);");
  const x = Math.round(p.x), y = Math.round(Math.min(p.y, s.viewport.bottom - 20));
  const frac = (st) => ({ fx: (x - st.box.left) / st.box.width, fy: (y - st.box.top) / st.box.height });
  const f0 = frac(s);
  for (let i = 0; i < 5; i++) await v.ctrlWheel(x, y, -40);
  // Committed: the front canvas is drawn at the new size. A loaded machine can commit the five steps
  // in two renders, which swap the canvases twice, so which canvas is in front tells nothing.
  await waitState(
    v,
    (a) => a.label !== s.label && a.canvas.width !== s.canvas.width && Math.abs(a.canvas.width - a.box.width) <= 1,
    "the wheel zoom committed",
  );
  const zoomed = await settled(v, "the wheel zoom settled");
  const f1 = frac(zoomed);
  near(zoomed.box.width / s.box.width, Math.exp(0.06 * 5), 0.01, "five wheel steps of -40");
  near(f1.fx * zoomed.box.width, f0.fx * zoomed.box.width, 2, "x under the pointer");
  near(f1.fy * zoomed.box.height, f0.fy * zoomed.box.height, 2, "y under the pointer");
  // Ctrl with the wheel over the toolbar is left to the page: not cancelled, no zoom. The window's
  // wheel listener runs within dispatchEvent, and a zoom would begin there with the preview
  // transform on the page box: read at once, its absence means no gesture began.
  const after = await v.inPage(
    `const bar = document.querySelector('[aria-label="Viewer toolbar"]').getBoundingClientRect();
     const e = new WheelEvent("wheel", { bubbles: true, cancelable: true, ctrlKey: true, deltaY: -40, clientX: bar.left + 200, clientY: bar.top + 10 });
     document.elementFromPoint(bar.left + 200, bar.top + 10).dispatchEvent(e);
     return { cancelled: e.defaultPrevented, transform: document.querySelector("[data-page-box]").style.transform };`,
  );
  assert.deepEqual(after, { cancelled: false, transform: "" }, "no zoom gesture over the toolbar");
  assert.equal((await state(v)).label, zoomed.label);
  return zoomed;
}

/** Snap on: every sheet opens at its lower-right corner; off: the next sheet keeps the position's modes. */
export async function checkSnap(v) {
  // A scroll to the start is remembered as start/start once the freeze after the last switch
  // has passed: scrolled until the snapshot says so (a frozen capture drops the scroll).
  let nudge = 0;
  await waitFor(async () => {
    nudge = 1 - nudge;
    const snap = await v.inPage(
      "const v = document.querySelector('[data-viewer-viewport]'); v.scrollLeft = arguments[0]; v.scrollTop = arguments[0]; return window.__viewerHarness.scrollSnapshot();",
      [nudge],
    );
    return snap.x.mode === "start" && snap.y.mode === "start";
  }, { what: "the scroll remembered at the start", timeoutMs: 30000 });
  const kept = (await state(v)).label;
  await show(v, await viewerDocument(v, "a0-sheet.pdf"));
  const a0 = await waitState(v, (s) => s.shown && s.box.width > 3370 * 0.1 && s.text.includes("a0-sheet.pdf") && s.label === kept, "the A0 sheet at the same zoom");
  near(a0.viewport.scrollLeft, 0, 1, "opens at the start (x)");
  near(a0.viewport.scrollTop, 0, 1, "opens at the start (y)");
  await v.ui.click("Snap to lower-right");
  const snapped = await waitState(v, (s) => s.viewport.scrollLeft > 0, "the jump to the corner");
  near(snapped.viewport.scrollLeft, snapped.viewport.scrollWidth - snapped.viewport.clientWidth, 1, "corner x");
  near(snapped.viewport.scrollTop, snapped.viewport.scrollHeight - snapped.viewport.clientHeight, 1, "corner y");
  await v.inPage("const v = document.querySelector('[data-viewer-viewport]'); v.scrollLeft = 0; v.scrollTop = 0; return true;");
  await show(v, await viewerDocument(v, "arch-e-sheet.pdf"));
  const next = await waitState(v, (s) => s.shown && s.text.includes("arch-e-sheet.pdf") && s.viewport.scrollLeft > 0, "the next sheet at its corner");
  near(next.viewport.scrollLeft, next.viewport.scrollWidth - next.viewport.clientWidth, 1, "next corner x");
  near(next.viewport.scrollTop, next.viewport.scrollHeight - next.viewport.clientHeight, 1, "next corner y");
  await v.ui.click("Snap to lower-right");
}

/** Marquee zoom: a tiny box does nothing; a real one zooms and ends marquee mode. */
export async function checkMarquee(v) {
  const s = await settled(v);
  await v.ui.click("Marquee zoom");
  const cx = s.viewport.left + s.viewport.clientWidth / 2;
  const cy = s.viewport.top + s.viewport.clientHeight / 2;
  await v.drag({ x: cx, y: cy }, { x: cx + 7, y: cy + 200 });
  // The release hides the box and, in the same rendering, shows any zoom it made.
  await waitFor(() => v.inPage("return !document.querySelector('[data-marquee-box]');"), { what: "the marquee released" });
  const still = await state(v);
  assert.equal(still.label, s.label, "a 7 px wide marquee does not zoom");
  assert.equal(await v.inPage("return document.querySelector('[aria-label=\"Marquee zoom\"]').getAttribute('aria-pressed');"), "true", "marquee mode stays on");
  const w = (s.viewport.clientWidth - 24) / 4;
  const h = (s.viewport.clientHeight - 24) / 4;
  await v.drag({ x: cx - w / 2, y: cy - h / 2 }, { x: cx + w / 2, y: cy + h / 2 });
  await waitState(v, (x) => x.label !== s.label, "the marquee zoom");
  const zoomed = await settled(v, "the marquee zoom settled");
  near(zoomed.box.width / s.box.width, 4, 0.05, "the marquee quadruples the zoom");
  assert.equal(await v.inPage("return document.querySelector('[aria-label=\"Marquee zoom\"]').getAttribute('aria-pressed');"), "false");
  // Marquee mode is off again: a drag pans by the pointer's movement.
  await v.inPage("const v = document.querySelector('[data-viewer-viewport]'); v.scrollLeft = 400; v.scrollTop = 300; return true;");
  const p0 = await state(v);
  await v.drag({ x: cx, y: cy }, { x: cx - 120, y: cy - 80 });
  const p1 = await state(v);
  near(p1.viewport.scrollLeft - p0.viewport.scrollLeft, 120, 2, "pan x");
  near(p1.viewport.scrollTop - p0.viewport.scrollTop, 80, 2, "pan y");
  assert.equal(p1.label, p0.label, "a pan does not zoom");
}

/**
 * The OCR overlay lies on the drawn text at every user rotation: each polygon
 * covers dark pixels, and the tooltip stays inside the viewport.
 */
export async function checkOverlayAlignment(v, doc, { lines, fit = true }) {
  await v.inPage("window.__viewerHarness.setPinLowerRight(true); return true;");
  await show(v, doc);
  await v.inPage("window.__viewerHarness.setCapture(true); return true;");
  let s = await waitState(v, (x) => x.shown && x.polygons.length >= lines, `the overlay of ${doc.filename}`);
  if (fit) await v.ui.click("Fit to page");
  else await call(v, "actualSize");
  for (const rotation of [0, 90, 180, 270]) {
    await waitState(v, (x) => x.shown && x.polygons.length >= lines, `rotation ${rotation}`);
    s = await settled(v, `the render at ${rotation}°`);
    const big = s.polygons.filter((p) => p.rect.width * p.rect.height > 40);
    assert.ok(big.length >= lines, `${big.length} polygons at ${rotation}`);
    for (const p of big) {
      const ratio = await v.inPage("return window.__viewerProbe.darkRatio(arguments[0]);", [p.rect]);
      assert.ok(ratio > 0.04, `line ${p.index} at ${rotation}° covers drawn text (${ratio.toFixed(3)})`);
    }
    if (rotation < 270) {
      const before = s.front;
      await v.ui.click("Rotate 90° clockwise");
      s = await waitState(v, (x) => x.front !== before && x.polygons.length > 0, `rotated to ${rotation + 90}`);
    }
  }
  await v.ui.click("Rotate 90° clockwise");
  return s;
}

/** The tooltip of a line at the viewport's lower-right edge stays inside the viewport. */
export async function checkTooltipClamp(v) {
  await v.inPage("const v = document.querySelector('[data-viewer-viewport]'); v.scrollLeft = v.scrollWidth; v.scrollTop = v.scrollHeight; return true;");
  const s = await waitState(v, (x) => x.polygons.length > 0, "the lines in the corner");
  const vp = s.viewport;
  // The visible polygon nearest the lower-right corner of the viewport.
  const visible = s.polygons.filter((p) => p.rect.right > vp.left && p.rect.left < vp.left + vp.clientWidth && p.rect.bottom > vp.top && p.rect.top < vp.top + vp.clientHeight);
  assert.ok(visible.length > 0, "a visible line");
  visible.sort((a, b) => b.rect.right + b.rect.bottom - (a.rect.right + a.rect.bottom));
  const p = visible[0];
  await v.move(Math.round(Math.min(p.rect.right - 2, vp.left + vp.clientWidth - 2)), Math.round(Math.min((p.rect.top + p.rect.bottom) / 2, vp.top + vp.clientHeight - 2)));
  const t = await waitState(v, (x) => x.tooltip && x.tooltip.width > 0 && x.tooltipText, "the tooltip");
  assert.ok(t.tooltip.left >= vp.left + 4 - 0.5, "left inside");
  assert.ok(t.tooltip.right <= vp.left + vp.width - 4 + 0.5, `right inside (${t.tooltip.right} vs ${vp.left + vp.width})`);
  assert.ok(t.tooltip.top >= vp.top + 4 - 0.5, "top inside");
  assert.ok(t.tooltip.bottom <= vp.top + vp.height - 4 + 0.5, "bottom inside");
  await v.move(vp.left + 5, vp.top + 5);
  return t;
}

/** A set: page controls, next page renders another drawing, the page box clamps. */
export async function checkMultiPage(v) {
  await show(v, await viewerDocument(v, "multi-page-set.pdf"));
  const first = await waitState(v, (s) => s.shown && s.text.includes("of 3"), "the three-page set");
  await v.ui.click("Next page");
  const second = await waitState(v, (s) => s.front !== first.front, "page 2");
  assert.equal(await v.inPage("return document.querySelector('[aria-label=\"Page number\"]').value;"), "2");
  await v.ui.fill("Page number", "0");
  await v.ui.press("Enter");
  await waitState(v, (s) => s.front !== second.front, "back to page 1");
  assert.equal(await v.inPage("return document.querySelector('[aria-label=\"Page number\"]').value;"), "1");
}

/** An image-only scan renders; an announced 300 MP scan is refused; a damaged file says why. */
export async function checkScansAndDamage(v) {
  await show(v, await viewerDocument(v, "image-scan.pdf"));
  const scan = await waitState(v, (s) => s.shown && s.text.includes("image-scan.pdf"), "the scan");
  const dark = await v.inPage("const b = document.querySelector('[data-page-box]').getBoundingClientRect(); return window.__viewerProbe.darkRatio({ left: b.left, top: b.top, right: b.right, bottom: b.bottom });");
  assert.ok(dark > 0.02, `the scan's image is drawn (${dark})`);
  assert.ok(scan.canvas.width > 0);
  await show(v, await viewerDocument(v, "too-large-scan.pdf"));
  await v.ui.waitForText("This sheet can’t be previewed — its embedded scan is too high-resolution to render here.");
  // The scan before it is not left on screen under the message.
  const hidden = await v.inPage(
    `const area = document.querySelector("[data-page-area]");
     return { visibility: getComputedStyle(area).visibility, widths: [...document.querySelectorAll("[data-canvas]")].map((c) => c.width) };`,
  );
  assert.deepEqual(hidden, { visibility: "hidden", widths: [0, 0] });
  await show(v, await viewerDocument(v, "limit-scan.pdf"));
  await waitState(v, (s) => s.shown && s.text.includes("limit-scan.pdf") && !s.text.includes("can’t be previewed"), "the scan at the limit");
  await show(v, await viewerDocument(v, "damaged.pdf"));
  await v.ui.waitForText("Couldn’t open this PDF: ");
}

/** No local copy and no document id: the original-missing message, never the previous drawing. */
export async function checkMissingOriginal(v) {
  await show(v, await viewerDocument(v, "arch-e-sheet.pdf"));
  await waitState(v, (s) => s.shown && s.text.includes("arch-e-sheet.pdf"), "a drawing on screen");
  await show(v, await viewerDocument(v, "gone.pdf", { localPath: v.missingPath }));
  const s = await waitState(v, (x) => x.text.includes("This file’s original is no longer available"), "the missing message");
  assert.equal(s.box, null, "the page area is gone");
}

/** The local copy is gone but the service has the upload: the cloud message, then the page. */
export async function checkCloudFallback(v, documentId) {
  await show(v, await viewerDocument(v, "rotate90-sheet.pdf", { documentId, localPath: v.missingPath }));
  await waitState(v, (s) => s.shown && s.text.includes("rotate90-sheet.pdf") && s.canvas && s.canvas.width > 0, "the service's copy rendered");
}

/**
 * Steps through the files as fast as the page allows and waits for the last on
 * screen; answers the longest step in ms (a run is fast when every step came
 * before the switch delay, FAST_STEP_MS).
 */
export const FAST_STEP_MS = 150;
export async function fastRun(v, ids) {
  const docs = [];
  for (const id of ids) docs.push(await viewerDocument(v, "multi-page-set.pdf", { documentId: id, localPath: v.missingPath }));
  const longest = await v.inPage(
    `const docs = arguments[0];
     let longest = 0;
     for (const d of docs) {
       const t = performance.now();
       window.__viewerHarness.setDocument(d);
       await new Promise((r) => setTimeout(r, 5));
       longest = Math.max(longest, performance.now() - t);
     }
     return longest;`,
    [docs],
  );
  await waitState(v, (s) => s.shown && s.text.includes("of 3"), "the last file of the run");
  return longest;
}

/** A click on a line inside the viewport hands it to the page. */
export async function checkLineClick(v) {
  const s = await state(v);
  const vp = s.viewport;
  const p = s.polygons.find((x) => x.rect.width > 20 && x.rect.left > vp.left && x.rect.right < vp.left + vp.clientWidth && x.rect.top > vp.top && x.rect.bottom < vp.top + vp.clientHeight);
  assert.ok(p, "a line inside the viewport");
  const before = await v.inPage("return window.__viewerHarness.clicks.length;");
  await v.click((p.rect.left + p.rect.right) / 2, (p.rect.top + p.rect.bottom) / 2);
  await waitFor(async () => (await v.inPage("return window.__viewerHarness.clicks.length;")) === before + 1, { what: "the reported line" });
  const look = await v.inPage("return document.querySelector(`[data-line-index='${arguments[0]}']`).getAttribute('stroke-width');", [p.index]);
  assert.equal(look, "2.5", "the clicked line is marked");
}

/**
 * A PDF with `pad` bytes of an unused stream between its first page and its
 * cross-reference table. With `secondPage`, a second page lies after the pad,
 * and its content stream SECOND_PAD bytes further and as far before the end: pdf.js
 * reads the last page's dictionary when it opens a file, but only a range request
 * made to draw that page reaches its content.
 */
const SECOND_PAD = 3 * 1024 * 1024;
export function paddedPdf(pad, { secondPage = false } = {}) {
  const parts = [];
  let length = 0;
  const push = (piece) => {
    const bytes = typeof piece === "string" ? Buffer.from(piece, "latin1") : piece;
    parts.push(bytes);
    length += bytes.length;
  };
  const text = (words) => `BT /F1 96 Tf 200 360 Td (${words}) Tj ET`;
  const stream = (body) => `<< /Length ${body.length} >>\nstream\n${body}\nendstream`;
  const page = (contents) => `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1224 792] /Resources << /Font << /F1 4 0 R >> >> /Contents ${contents} 0 R >>`;
  const padding = (n) => [`<< /Length ${n} >>\nstream\n`, Buffer.alloc(n, 0x20), "\nendstream"];
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    secondPage ? "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>" : "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    page(5),
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    stream(text("LARGE SHEET")),
    padding(pad),
    ...(secondPage ? [page(9), padding(SECOND_PAD), stream(text("SECOND SHEET")), padding(SECOND_PAD)] : []),
  ];
  const offsets = [];
  push("%PDF-1.4\n");
  objects.forEach((body, i) => {
    offsets.push(length);
    push(`${i + 1} 0 obj\n`);
    for (const piece of [body].flat()) push(piece);
    push("\nendobj\n");
  });
  const xref = length;
  const entries = offsets.map((o) => `${String(o).padStart(10, "0")} 00000 n \n`).join("");
  push(`xref\n0 ${offsets.length + 1}\n0000000000 65535 f \n${entries}trailer\n<< /Size ${offsets.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  return Buffer.concat(parts);
}

/** Desktop: a large local drawing shows its first page from range requests, not from the whole file. */
export async function checkLargeLocalDrawing(v) {
  const name = "large-drawing.pdf";
  const { localPath } = await v.source(name);
  const bytes = paddedPdf(60 * 1024 * 1024);
  writeFileSync(localPath, bytes);
  await v.inPage(
    `window.__ranges = [];
     window.__plainFetch = window.fetch;
     window.fetch = (url, init) => {
       if (String(url).includes(arguments[0])) window.__ranges.push(new Headers(init && init.headers).get("range"));
       return window.__plainFetch(url, init);
     };
     return true;`,
    [encodeURIComponent(name)],
  );
  try {
    await show(v, await viewerDocument(v, name));
    await waitState(v, (s) => s.shown && s.text.includes(name), "the large drawing's first page", 60000);
    const ranges = await v.inPage("return window.__ranges;");
    assert.ok(ranges.length >= 2 && ranges.every((r) => /^bytes=\d+-\d+$/.test(r ?? "")), JSON.stringify(ranges));
    const read = ranges.reduce((sum, r) => {
      const [, a, b] = /^bytes=(\d+)-(\d+)$/.exec(r);
      return sum + Math.min(Number(b), bytes.length - 1) - Number(a) + 1;
    }, 0);
    assert.ok(read < bytes.length / 4, `read ${read} of ${bytes.length} bytes`);
  } finally {
    await v.inPage("window.fetch = window.__plainFetch; return true;");
  }
}

/**
 * Desktop: a large drawing whose file is deleted, or replaced by another, after
 * it was opened: the page that needs a range read shows the viewer's error.
 */
export async function checkLargeDrawingGoneAfterOpening(v) {
  for (const [what, change] of [
    ["deleted", (path) => unlinkSync(path)],
    ["replaced", (path) => writeFileSync(path, paddedPdf(9 * 1024 * 1024))],
  ]) {
    const name = `large-set-${what}.pdf`;
    const { localPath } = await v.source(name);
    writeFileSync(localPath, paddedPdf(20 * 1024 * 1024, { secondPage: true }));
    await show(v, await viewerDocument(v, name));
    await waitState(v, (s) => s.shown && s.text.includes(name) && s.text.includes("of 2"), `the large set before it is ${what}`, 60000);
    change(localPath);
    await v.ui.click("Next page");
    const s = await waitState(v, (x) => x.text.includes("Couldn’t open this PDF: the file could no longer be read"), `the error once the file is ${what}`, 60000);
    assert.equal(s.box, null, "the page area is gone");
  }
}

/** A file of no bytes says it is empty. */
export async function checkEmptyFile(v) {
  await show(v, await viewerDocument(v, "empty.pdf"));
  const s = await waitState(v, (x) => x.text.includes("This file is empty (0 bytes) — there is no drawing to show."), "the empty-file message");
  assert.ok(!s.text.includes("moved, renamed, or deleted"), "not called missing");
}
