// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DOCUMENT_SWITCH_DELAY_MS, useSettledKey } from "./useSettledKey";

// The viewer renders before the rest of a heavy tree: `Slow` stands for the
// part of the tree drawn after it, taking `ms` of the clock.
function Slow({ ms }: { ms: number }) {
  vi.advanceTimersByTime(ms);
  return null;
}

function Viewer({ k, history }: { k: string; history: string[] }) {
  const applied = useSettledKey(k);
  if (history[history.length - 1] !== applied) history.push(applied ?? "");
  return null;
}

function page(k: string, history: string[], slowMs = 0) {
  return (
    <>
      <Viewer k={k} history={history} />
      <Slow ms={slowMs} />
    </>
  );
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance", "Date"] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("useSettledKey", () => {
  it("applies the key present at mount at once", () => {
    const history: string[] = [];
    render(page("a", history));
    expect(history).toEqual(["a"]);
  });

  it.each([
    { case: "a fast tree", slowMs: 0 },
    { case: "a tree that takes 40 ms after the viewer", slowMs: 40 },
  ])("applies a new key the delay after the render that saw it, with $case", ({ slowMs }) => {
    const history: string[] = [];
    const view = render(page("a", history));
    const before = performance.now();
    view.rerender(page("b", history, slowMs));
    const waited = performance.now() - before;
    act(() => vi.advanceTimersByTime(DOCUMENT_SWITCH_DELAY_MS - waited - 1));
    expect(history).toEqual(["a"]);
    act(() => vi.advanceTimersByTime(1));
    expect(history).toEqual(["a", "b"]);
  });

  it.each([
    { case: "back to the applied key within the delay changes nothing", steps: ["b", "a"], applied: ["a"] },
    { case: "stepping quickly applies only the key stopped on", steps: ["b", "c"], applied: ["a", "c"] },
  ])("$case", ({ steps, applied }) => {
    const history: string[] = [];
    const view = render(page("a", history));
    for (const k of steps) {
      view.rerender(page(k, history));
      act(() => vi.advanceTimersByTime(DOCUMENT_SWITCH_DELAY_MS - 50));
    }
    act(() => vi.advanceTimersByTime(DOCUMENT_SWITCH_DELAY_MS));
    expect(history).toEqual(applied);
  });
});
