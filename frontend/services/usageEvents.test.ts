// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { UsageEvent } from "./api";
import {
  BATCH_LIMIT,
  FLUSH_DELAY_MS,
  flushEvents,
  installFlushHooks,
  queuedEventCount,
  resetUsageEventsForTests,
  stripLocalPaths,
  trackEvent,
} from "./usageEvents";

let batches: UsageEvent[][];
let failNext = false;

function useDesktopShell(on: boolean) {
  if (on) window.__AMBREL__ = { invoke: () => Promise.reject("no such command"), fileUrl: (p) => p };
  else delete window.__AMBREL__;
}

function setVisibility(state: DocumentVisibilityState) {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => state });
  document.dispatchEvent(new Event("visibilitychange"));
}

beforeEach(() => {
  vi.useFakeTimers();
  batches = [];
  failNext = false;
  resetUsageEventsForTests(async (events) => {
    batches.push(events);
    if (failNext) {
      failNext = false;
      throw new Error("service down");
    }
  });
  useDesktopShell(true);
});

afterEach(() => {
  resetUsageEventsForTests();
  useDesktopShell(false);
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("usage-event queue", () => {
  it("queues nothing and installs no hook in a plain browser", () => {
    useDesktopShell(false);
    const add = vi.spyOn(document, "addEventListener");
    const addWindow = vi.spyOn(window, "addEventListener");
    trackEvent("files_renamed", { count: 1 });
    installFlushHooks();
    vi.advanceTimersByTime(FLUSH_DELAY_MS * 2);
    expect(queuedEventCount()).toBe(0);
    expect(batches).toEqual([]);
    expect(add).not.toHaveBeenCalled();
    expect(addWindow).not.toHaveBeenCalled();
  });

  it("sends one batch 4000 ms after the first event, not restarted by later ones", () => {
    vi.setSystemTime(new Date("2026-03-01T12:00:00.000Z"));
    trackEvent("files_renamed", { count: 1 });
    vi.advanceTimersByTime(1000);
    trackEvent("files_exported", { count: 2, mode: "manual" });
    vi.advanceTimersByTime(2900);
    trackEvent("files_exported", { count: 1, mode: "auto" });
    vi.advanceTimersByTime(99);
    expect(batches).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(batches).toHaveLength(1);
    expect(batches[0]).toEqual([
      { type: "files_renamed", payload: { count: 1 }, occurred_at: "2026-03-01T12:00:00.000Z" },
      { type: "files_exported", payload: { count: 2, mode: "manual" }, occurred_at: "2026-03-01T12:00:01.000Z" },
      { type: "files_exported", payload: { count: 1, mode: "auto" }, occurred_at: "2026-03-01T12:00:03.900Z" },
    ]);
    expect(queuedEventCount()).toBe(0);
  });

  it("sends at once at 100 events and starts a fresh timer for the 101st", () => {
    for (let i = 0; i < BATCH_LIMIT; i++) trackEvent("files_renamed", { count: i });
    expect(batches.map((b) => b.length)).toEqual([100]);
    vi.advanceTimersByTime(FLUSH_DELAY_MS);
    expect(batches).toHaveLength(1);
    trackEvent("files_renamed", { count: 100 });
    vi.advanceTimersByTime(FLUSH_DELAY_MS - 1);
    expect(batches).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(batches.map((b) => b.map((e) => e.payload.count))).toEqual([
      Array.from({ length: 100 }, (_, i) => i),
      [100],
    ]);
  });

  it("flushes when the page is hidden or unloaded", () => {
    installFlushHooks();
    installFlushHooks();
    trackEvent("files_renamed", { count: 1 });
    setVisibility("visible");
    expect(batches).toHaveLength(0);
    setVisibility("hidden");
    expect(batches).toHaveLength(1);
    trackEvent("files_renamed", { count: 2 });
    window.dispatchEvent(new Event("beforeunload"));
    expect(batches.map((b) => b.length)).toEqual([1, 1]);
    // the timer started by the second event was cancelled by the flush
    vi.advanceTimersByTime(FLUSH_DELAY_MS);
    expect(batches).toHaveLength(2);
  });

  it("drops a failed batch; the next event starts a fresh one", async () => {
    failNext = true;
    trackEvent("files_renamed", { count: 1 });
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS);
    trackEvent("files_renamed", { count: 2 });
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS);
    expect(batches.map((b) => b.map((e) => e.payload.count))).toEqual([[1], [2]]);
    await flushEvents();
    expect(batches).toHaveLength(2);
  });

  it("puts events queued while a batch is sent into the next batch", async () => {
    let release!: () => void;
    resetUsageEventsForTests(async (events) => {
      batches.push(events);
      await new Promise<void>((r) => (release = r));
    });
    trackEvent("files_renamed", { count: 1 });
    const sending = flushEvents();
    trackEvent("files_renamed", { count: 2 });
    release();
    await sending;
    await vi.advanceTimersByTimeAsync(FLUSH_DELAY_MS);
    release();
    expect(batches.map((b) => b.map((e) => e.payload.count))).toEqual([[1], [2]]);
  });

  it("keeps local folders out of a client_error message", () => {
    trackEvent("client_error", {
      where: "auto_export",
      count: 2,
      message: "write failed: C:\\Users\\Jane Doe\\Out\\A-101 Plan.pdf: Access is denied",
    });
    trackEvent("files_exported", { count: 1, mode: "auto", note: "/home/jane/x.pdf" });
    vi.advanceTimersByTime(FLUSH_DELAY_MS);
    expect(batches[0][0].payload).toEqual({
      where: "auto_export",
      count: 2,
      message: "write failed: A-101 Plan.pdf: Access is denied",
    });
    expect(batches[0][1].payload.note).toBe("/home/jane/x.pdf");
  });

  it.each([
    ["open failed: /home/jane/Drawings/A-101.pdf (No such file)", "open failed: A-101.pdf (No such file)"],
    ["rename C:/Users/jane/a.pdf", "rename a.pdf"],
    ['"\\\\server\\share\\jane\\b.pdf" is busy', '"b.pdf" is busy'],
    ["Download failed: 403 ", "Download failed: 403 "],
    ["Export failed", "Export failed"],
    ["https://storage.example/x/y.pdf 404", "https://storage.example/x/y.pdf 404"],
    ["and/or 50/50", "and/or 50/50"],
    ["path=/Users/jane/Desktop/out/", "path="],
    ["a / b", "a / b"],
    ["cannot load file:///home/jane/a.pdf", "cannot load file://a.pdf"],
    ["cannot load file:///C:/Users/jane/a.pdf", "cannot load file://a.pdf"],
  ])("strips folders from %j", (input, output) => {
    expect(stripLocalPaths(input)).toBe(output);
  });
});
