// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

async function freshStore() {
  vi.resetModules();
  return (await import("./ThemeStore")).useThemeStore;
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("ThemeStore", () => {
  it.each([
    [null, false],
    ["1", true],
    ["0", false],
    ["true", false],
    ["", false],
  ])("stored %j starts dark=%s", async (stored, dark) => {
    if (stored !== null) localStorage.setItem("ambrel_theme_dark", stored);
    expect((await freshStore()).getState().dark).toBe(dark);
  });

  it("toggling twice restores the first theme and leaves 0 or 1 in storage", async () => {
    localStorage.setItem("ambrel_theme_dark", "yes");
    const store = await freshStore();
    store.getState().toggle();
    expect([store.getState().dark, localStorage.getItem("ambrel_theme_dark")]).toEqual([true, "1"]);
    store.getState().toggle();
    expect([store.getState().dark, localStorage.getItem("ambrel_theme_dark")]).toEqual([false, "0"]);
    store.getState().set(true);
    expect([store.getState().dark, localStorage.getItem("ambrel_theme_dark")]).toEqual([true, "1"]);
  });

  it("still flips when local storage throws", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const store = await freshStore();
    expect(store.getState().dark).toBe(false);
    store.getState().toggle();
    expect(store.getState().dark).toBe(true);
    store.getState().set(false);
    expect(store.getState().dark).toBe(false);
  });
});
