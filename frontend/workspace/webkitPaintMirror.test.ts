// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { needsPaintMirror, PAINT_MIRROR_ATTRIBUTE, startPaintMirror, type PaintMirror } from "./webkitPaintMirror";

const WEBKITGTK = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/60.5 Safari/605.1.15";

describe("needsPaintMirror", () => {
  it.each([
    [WEBKITGTK, true],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15", true],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36 Edg/126.0", false],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chromium/120.0 Safari/537.36", false],
    ["Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0", false],
  ])("%s → %s", (ua, expected) => {
    expect(needsPaintMirror(ua)).toBe(expected);
  });
});

describe("startPaintMirror", () => {
  let frames: FrameRequestCallback[];
  let mirror: PaintMirror | null;
  const runFrames = async () => {
    await Promise.resolve(); // mutation observer callbacks
    const due = frames;
    frames = [];
    for (const cb of due) cb(0);
  };
  const mirrors = () => document.head.querySelectorAll(`[${PAINT_MIRROR_ATTRIBUTE}]`);

  beforeEach(() => {
    frames = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((cb) => (frames.push(cb), frames.length));
    document.head.innerHTML = "";
  });
  afterEach(() => {
    mirror?.stop();
    vi.restoreAllMocks();
  });

  it("does nothing outside a WebKit web view", () => {
    expect(startPaintMirror(document, "Mozilla/5.0 AppleWebKit/537.36 Chrome/126.0 Safari/537.36")).toBeNull();
    expect(frames).toHaveLength(0);
  });

  it("keeps one mirror, last in the head, holding every inserted rule; one sync per frame", async () => {
    const style = document.createElement("style");
    document.head.appendChild(style);
    mirror = startPaintMirror(document, WEBKITGTK)!;
    await runFrames();
    expect(mirrors()).toHaveLength(1);
    const later = document.createElement("style");
    document.head.appendChild(later);
    const before = mirror.syncCount;
    for (let i = 0; i < 20; i++) style.sheet!.insertRule(`.r${i} { color: red; }`, style.sheet!.cssRules.length);
    later.sheet!.insertRule(".late { margin: 0px; }");
    expect(frames).toHaveLength(1);
    await runFrames();
    expect(mirror.syncCount).toBe(before + 1);
    expect(mirrors()).toHaveLength(1);
    expect(document.head.lastChild).toBe(mirrors()[0]);
    const text = mirrors()[0].textContent!;
    expect(text).toContain(".r0 {");
    expect(text).toContain(".r19 {");
    expect(text).toContain(".late {");
    expect(text.split("\n").filter(Boolean)).toHaveLength(21);
  });

  it("its own change schedules nothing; a sheet that cannot be read is left out", async () => {
    const readable = document.createElement("style");
    const unreadable = document.createElement("style");
    document.head.append(readable, unreadable);
    readable.sheet!.insertRule(".ok { color: blue; }");
    Object.defineProperty(unreadable, "sheet", {
      get: () => ({ get cssRules() { throw new DOMException("denied", "SecurityError"); } }),
    });
    mirror = startPaintMirror(document, WEBKITGTK)!;
    await runFrames();
    await runFrames();
    expect(frames).toHaveLength(0);
    expect(mirrors()[0].textContent).toBe(".ok {color: blue;}\n");
  });

  it("syncs on style changes only: rows that come and go leave the mirror alone", async () => {
    mirror = startPaintMirror(document, WEBKITGTK)!;
    await runFrames();
    const synced = mirror.syncCount;
    const rows = document.createElement("div");
    document.body.appendChild(rows);
    rows.replaceChildren(...Array.from({ length: 5 }, () => document.createElement("div")));
    rows.remove();
    await runFrames();
    expect(mirror.syncCount).toBe(synced);
    const panel = document.createElement("div");
    panel.innerHTML = "<style>.panel { color: red; }</style>";
    document.body.appendChild(panel);
    await runFrames();
    expect(mirror.syncCount).toBe(synced + 1);
    expect(mirrors()[0].textContent).toContain(".panel");
    panel.querySelector("style")!.textContent = ".panel2 { color: blue; }";
    await runFrames();
    expect(mirrors()[0].textContent).toContain(".panel2");
    expect(mirrors()[0].textContent).not.toContain(".panel {");
    panel.remove();
    await runFrames();
    expect(mirrors()[0].textContent).not.toContain(".panel2");
  });

  it("moves the mirror back to the end when other elements join the head", async () => {
    mirror = startPaintMirror(document, WEBKITGTK)!;
    await runFrames();
    document.head.appendChild(document.createElement("style"));
    await runFrames();
    expect(document.head.lastChild).toBe(mirrors()[0]);
  });
});
