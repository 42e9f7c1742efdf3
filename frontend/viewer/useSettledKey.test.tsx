// @vitest-environment jsdom
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DOCUMENT_SWITCH_DELAY_MS, useSettledKey } from "./useSettledKey";

function Viewer({ k, history }: { k: string; history: string[] }) {
  const applied = useSettledKey(k);
  if (history[history.length - 1] !== applied) history.push(applied ?? "");
  return null;
}

function page(k: string, history: string[]) {
  return <Viewer k={k} history={history} />;
}

beforeEach(() => {
  vi.useFakeTimers();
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

  it("applies a new key once it has stayed the same for the delay", () => {
    const history: string[] = [];
    const view = render(page("a", history));
    view.rerender(page("b", history));
    act(() => vi.advanceTimersByTime(DOCUMENT_SWITCH_DELAY_MS - 1));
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
