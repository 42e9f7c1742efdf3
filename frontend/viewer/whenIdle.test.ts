import { describe, expect, it } from "vitest";
import { IDLE_FALLBACK_MS, whenIdle, type IdleScheduler } from "./whenIdle";

/** A scheduler whose frames, tasks and idle periods come when the test says. */
function manualScheduler(withIdle: boolean) {
  const frames = new Map<number, () => void>();
  const tasks = new Map<number, { callback: () => void; ms: number }>();
  const idles = new Map<number, () => void>();
  let next = 1;
  const on: IdleScheduler = {
    requestAnimationFrame: (cb) => (frames.set(next, cb), next++),
    cancelAnimationFrame: (h) => void frames.delete(h),
    setTimeout: (cb, ms) => (tasks.set(next, { callback: cb, ms }), next++),
    clearTimeout: (h) => void tasks.delete(h),
    ...(withIdle
      ? {
          requestIdleCallback: (cb: () => void) => (idles.set(next, cb), next++),
          cancelIdleCallback: (h: number) => void idles.delete(h),
        }
      : {}),
  };
  const drain = <T,>(m: Map<number, T>, run: (v: T) => void) => {
    const due = [...m.entries()];
    m.clear();
    for (const [, v] of due) run(v);
  };
  return {
    on,
    frame: () => drain(frames, (cb) => cb()),
    tasks: () => drain(tasks, (t) => t.callback()),
    taskDelays: () => [...tasks.values()].map((t) => t.ms),
    idle: () => drain(idles, (cb) => cb()),
  };
}

describe("whenIdle", () => {
  it("waits for a drawn frame and then for idle time", () => {
    const s = manualScheduler(true);
    let ran = 0;
    whenIdle(() => ran++, s.on);
    s.tasks();
    s.idle();
    expect(ran).toBe(0); // nothing before the frame
    s.frame();
    s.idle();
    expect(ran).toBe(0); // the frame's own work comes first
    s.tasks();
    expect(ran).toBe(0);
    s.idle();
    expect(ran).toBe(1);
  });

  it("without idle callbacks, runs a pause after the frame", () => {
    const s = manualScheduler(false);
    let ran = 0;
    whenIdle(() => ran++, s.on);
    s.frame();
    s.tasks();
    expect(ran).toBe(0);
    expect(s.taskDelays()).toEqual([IDLE_FALLBACK_MS]);
    s.tasks();
    expect(ran).toBe(1);
  });

  it.each([
    ["before the frame", (s: ReturnType<typeof manualScheduler>) => void s],
    ["after the frame", (s: ReturnType<typeof manualScheduler>) => s.frame()],
    ["while waiting for idle time", (s: ReturnType<typeof manualScheduler>) => (s.frame(), s.tasks())],
  ])("cancelled %s, never runs", (_, upTo) => {
    const s = manualScheduler(true);
    let ran = 0;
    const cancel = whenIdle(() => ran++, s.on);
    upTo(s);
    cancel();
    s.frame();
    s.tasks();
    s.idle();
    expect(ran).toBe(0);
  });
});
