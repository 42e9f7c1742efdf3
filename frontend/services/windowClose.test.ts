// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HOST_EVENT } from "./bindings";
import { flushEvents, installFlushHooks, resetUsageEventsForTests, trackEvent } from "./usageEvents";
import {
  beforeWindowClose,
  CLOSE_REQUESTED_EVENT,
  CLOSE_TASKS_LIMIT_MS,
  installCloseHandshake,
  resetWindowCloseForTests,
  runCloseTasks,
} from "./windowClose";

let calls: Array<[string, unknown]>;

function installBridge() {
  calls = [];
  let nextId = 7;
  window.__AMBREL__ = {
    invoke: async (cmd: string, args?: unknown) => {
      calls.push([cmd, args]);
      return cmd === "plugin:event|listen" ? nextId++ : null;
    },
    fileUrl: (p: string) => p,
  };
}

/** What the host does on a close by the title bar or the window manager. */
function hostAsksToClose(id = 7) {
  window.dispatchEvent(new CustomEvent(HOST_EVENT, { detail: { event: CLOSE_REQUESTED_EVENT, id, payload: {} } }));
}

/** The page's answers; it never sends a close request of its own, which the host would hold again. */
const closes = () => {
  expect(calls.filter(([cmd]) => cmd === "plugin:window|close")).toEqual([]);
  return calls.filter(([cmd]) => cmd === "plugin:window|destroy");
};

beforeEach(() => {
  vi.useFakeTimers();
  installBridge();
});

afterEach(async () => {
  await resetWindowCloseForTests();
  resetUsageEventsForTests();
  delete window.__AMBREL__;
  vi.useRealTimers();
});

describe("close handshake", () => {
  it("closes the window once every task has settled, a failing one included", async () => {
    const order: string[] = [];
    let finishSave!: () => void;
    beforeWindowClose(() => new Promise<void>((r) => (finishSave = r)).then(() => order.push("saved")));
    beforeWindowClose(() => {
      order.push("sync");
      throw new Error("ignored");
    });
    installCloseHandshake();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual([["plugin:event|listen", { event: CLOSE_REQUESTED_EVENT }]]);

    hostAsksToClose();
    await vi.advanceTimersByTimeAsync(100);
    expect(order).toEqual(["sync"]);
    expect(closes()).toEqual([]);
    finishSave();
    await vi.advanceTimersByTimeAsync(0);
    expect(order).toEqual(["sync", "saved"]);
    expect(closes()).toEqual([["plugin:window|destroy", { label: "main" }]]);
  });

  it("closes after the limit when a task never ends", async () => {
    beforeWindowClose(() => new Promise(() => undefined));
    installCloseHandshake();
    await vi.advanceTimersByTimeAsync(0);
    hostAsksToClose();
    await vi.advanceTimersByTimeAsync(CLOSE_TASKS_LIMIT_MS - 1);
    expect(closes()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(closes()).toHaveLength(1);
    expect(CLOSE_TASKS_LIMIT_MS).toBeLessThan(1000);
  });

  it("ignores another listener's events and runs only tasks still registered", async () => {
    const task = vi.fn();
    const remove = beforeWindowClose(task);
    installCloseHandshake();
    installCloseHandshake();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.filter(([cmd]) => cmd === "plugin:event|listen")).toHaveLength(1);
    hostAsksToClose(99);
    await vi.advanceTimersByTimeAsync(CLOSE_TASKS_LIMIT_MS);
    expect(closes()).toEqual([]);
    remove();
    await runCloseTasks();
    expect(task).not.toHaveBeenCalled();
  });

  it("listens for nothing in a plain browser", async () => {
    delete window.__AMBREL__;
    installCloseHandshake();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual([]);
  });

  it("sends queued usage events before the window closes", async () => {
    const batches: unknown[][] = [];
    let delivered!: () => void;
    resetUsageEventsForTests((events) => {
      batches.push(events);
      return new Promise<void>((r) => (delivered = r));
    });
    installFlushHooks();
    installCloseHandshake();
    await vi.advanceTimersByTimeAsync(0);
    trackEvent("files_exported", { count: 3, mode: "manual" });
    hostAsksToClose();
    await vi.advanceTimersByTimeAsync(0);
    expect(batches).toEqual([[expect.objectContaining({ type: "files_exported", payload: { count: 3, mode: "manual" } })]]);
    expect(closes()).toEqual([]);
    delivered();
    await vi.advanceTimersByTimeAsync(0);
    expect(closes()).toHaveLength(1);
    await flushEvents();
  });
});
