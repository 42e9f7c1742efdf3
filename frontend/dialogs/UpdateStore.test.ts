import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createUpdateController, createUpdateStateStore, type UpdateStoreApi } from "./UpdateStore";
import type { UpdateHandle, UpdaterBridge } from "./updaterBridge";

const MIN = 60_000;
const HOUR = 60 * MIN;

/** A host updater that offers `offered` (null: nothing newer) and records every call. */
function fakeBridge() {
  const calls: string[] = [];
  let rid = 0;
  const bridge = {
    offered: null as string | null,
    failCheck: null as string | null,
    failDownload: null as string | null,
    failInstall: null as string | null,
    calls,
    check: vi.fn(async (): Promise<UpdateHandle | null> => {
      calls.push("check");
      if (bridge.failCheck) throw bridge.failCheck;
      return bridge.offered ? { rid: ++rid, version: bridge.offered } : null;
    }),
    download: vi.fn(async (h: UpdateHandle) => {
      calls.push(`download ${h.version}#${h.rid}`);
      if (bridge.failDownload) throw bridge.failDownload;
    }),
    install: vi.fn(async (h: UpdateHandle) => {
      calls.push(`install ${h.version}#${h.rid}`);
      if (bridge.failInstall) throw bridge.failInstall;
    }),
    restart: vi.fn(async () => {
      calls.push("restart");
    }),
  };
  return bridge satisfies UpdaterBridge & Record<string, unknown>;
}

function setup({ desktop = true } = {}) {
  const t0 = Date.now();
  const store: UpdateStoreApi = createUpdateStateStore();
  const bridge = fakeBridge();
  const target = new EventTarget();
  const session = { quiet: true };
  const c = createUpdateController({
    store,
    bridge,
    isDesktop: () => desktop,
    isQuiet: () => session.quiet,
    monotonic: () => Date.now() - t0,
    wallClock: () => Date.now(),
    target,
  });
  const fire = (type: string) => target.dispatchEvent(new Event(type));
  const checks = () => bridge.calls.filter((x) => x === "check").length;
  return { store, bridge, target, session, c, fire, checks };
}

describe("update controller", () => {
  let errors: ReturnType<typeof vi.spyOn>;
  let infos: ReturnType<typeof vi.spyOn>;
  beforeEach(() => {
    vi.useFakeTimers();
    errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    infos = vi.spyOn(console, "info").mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it("checks 15 s after the start and hourly; a focus checks at once, then only after 15 min", async () => {
    const { c, fire, checks } = setup();
    c.startUpdateController();
    c.startUpdateController(); // once only
    await vi.advanceTimersByTimeAsync(5_000);
    expect(checks()).toBe(0);
    fire("focus"); // no check has begun yet
    await vi.advanceTimersByTimeAsync(0);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(10_000); // the 15 s check still runs
    expect(checks()).toBe(2);
    fire("focus"); // the last check began 0 s ago
    await vi.advanceTimersByTimeAsync(14 * MIN);
    fire("focus");
    await vi.advanceTimersByTimeAsync(0);
    expect(checks()).toBe(2);
    await vi.advanceTimersByTimeAsync(MIN);
    fire("focus");
    await vi.advanceTimersByTimeAsync(0);
    expect(checks()).toBe(3);
    await vi.advanceTimersByTimeAsync(HOUR - 15 * MIN - 15_000);
    expect(checks()).toBe(4); // the hourly check, counted from the start
  });

  it("stages what a background check finds without touching checkState; checks go on while staged, focus checks do not", async () => {
    const { c, bridge, store, fire, checks } = setup();
    bridge.offered = "0.6.2";
    c.startUpdateController();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(store.getState()).toEqual({ updateReady: "0.6.2", isInstalling: false, checkState: "idle" });
    expect(bridge.calls).toEqual(["check", "download 0.6.2#1"]);
    await vi.advanceTimersByTimeAsync(20 * MIN);
    fire("focus");
    await c.checkForUpdatesManually(); // does nothing while staged
    expect(checks()).toBe(1);
    bridge.offered = "0.6.3";
    await vi.advanceTimersByTimeAsync(HOUR);
    expect(store.getState().updateReady).toBe("0.6.3");
    expect(store.getState().checkState).toBe("idle");
  });

  it("a failed background check is logged and tried again by the next timer", async () => {
    const { c, bridge, store, checks } = setup();
    bridge.failCheck = "could not fetch the update manifest: HTTP 502";
    c.startUpdateController();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(errors).toHaveBeenCalledWith("[updater] check failed:", "could not fetch the update manifest: HTTP 502");
    expect(store.getState().checkState).toBe("idle");
    bridge.failCheck = null;
    bridge.offered = "0.6.2";
    await vi.advanceTimersByTimeAsync(HOUR);
    expect(checks()).toBe(2);
    expect(store.getState().updateReady).toBe("0.6.2");
  });

  it("installs by itself only when staged 12 h, idle 30 min and the session is quiet; verifies again first", async () => {
    const { c, bridge, store, fire, session } = setup();
    bridge.offered = "0.6.2";
    c.startUpdateController();
    await vi.advanceTimersByTimeAsync(15_000); // staged at 15 s
    session.quiet = false;
    // Keep the user active until 11 h 40 min, then away.
    for (let t = 0; t < 11 * HOUR + 40 * MIN; t += 10 * MIN) {
      fire("keydown");
      await vi.advanceTimersByTimeAsync(10 * MIN);
    }
    expect(bridge.install).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(40 * MIN); // 12 h old and idle 30 min, but busy
    expect(bridge.install).not.toHaveBeenCalled();
    session.quiet = true;
    bridge.calls.length = 0;
    await vi.advanceTimersByTimeAsync(MIN);
    expect(infos).toHaveBeenCalledWith("[updater] auto-applying staged update (idle + aged out)");
    // A fresh check and download (the signature checked again) before install and restart.
    const [check, download, install, restart] = bridge.calls;
    expect([check, restart]).toEqual(["check", "restart"]);
    expect(download).toMatch(/^download 0\.6\.2#\d+$/);
    expect(install).toBe(download.replace("download", "install")); // the handle just verified
    expect(store.getState().isInstalling).toBe(true);
  });

  it("pointer moves keep the user active only once per 3 s", async () => {
    const { c, bridge, fire } = setup();
    bridge.offered = "0.6.2";
    c.startUpdateController();
    await vi.advanceTimersByTimeAsync(12 * HOUR);
    // Moves every second: each third one counts, so the idle time never reaches 30 min.
    for (let s = 0; s < 40 * 60; s++) {
      fire("pointermove");
      await vi.advanceTimersByTimeAsync(1_000);
    }
    expect(bridge.install).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(31 * MIN);
    expect(bridge.install).toHaveBeenCalledTimes(1);
  });

  it("manual check: checking, then up to date, downloading to staged, or error; reset clears the end states", async () => {
    const { c, bridge, store } = setup();
    const states: string[] = [];
    store.subscribe((s) => states.push(s.checkState));
    await c.checkForUpdatesManually();
    expect(states).toEqual(["checking", "uptodate"]);
    c.resetUpdateCheckState();
    expect(store.getState().checkState).toBe("idle");

    bridge.failCheck = "offline";
    await c.checkForUpdatesManually();
    expect(store.getState().checkState).toBe("error");
    expect(errors).toHaveBeenCalledWith("[updater] manual check failed:", "offline");

    bridge.failCheck = null;
    bridge.offered = "0.7.0";
    states.length = 0;
    const seen: [string, string | null][] = [];
    store.subscribe((s) => seen.push([s.checkState, s.updateReady]));
    await c.checkForUpdatesManually();
    expect(seen).toEqual([["checking", null], ["downloading", null], ["idle", "0.7.0"]]);
    c.resetUpdateCheckState(); // idle stays idle
    expect(store.getState().checkState).toBe("idle");
  });

  it("install: refused twice, kept staged when the update is withdrawn, fails its signature or the install fails", async () => {
    const { c, bridge, store } = setup();
    await c.installStagedUpdate(); // nothing staged
    expect(bridge.calls).toEqual([]);
    bridge.offered = "0.6.2";
    await c.checkForUpdatesManually();

    bridge.offered = null; // withdrawn since it was staged
    await expect(c.installStagedUpdate()).rejects.toThrow("version 0.6.2 is no longer offered");
    expect(bridge.install).not.toHaveBeenCalled();
    expect(errors).toHaveBeenLastCalledWith("[updater] install failed:", expect.objectContaining({ message: "version 0.6.2 is no longer offered" }));
    expect(store.getState()).toMatchObject({ updateReady: "0.6.2", isInstalling: false });

    bridge.offered = "0.6.2";
    bridge.failDownload = "signature verification failed";
    await expect(c.installStagedUpdate()).rejects.toBe("signature verification failed");
    expect(bridge.install).not.toHaveBeenCalled();
    expect(errors).toHaveBeenLastCalledWith("[updater] install failed:", "signature verification failed");

    bridge.failDownload = null;
    bridge.failInstall = "install failed: Permission denied";
    const first = c.installStagedUpdate();
    const second = c.installStagedUpdate(); // while the first runs
    await expect(first).rejects.toBe("install failed: Permission denied");
    await second;
    expect(bridge.install).toHaveBeenCalledTimes(1);
    expect(bridge.restart).not.toHaveBeenCalled();
    expect(store.getState()).toMatchObject({ updateReady: "0.6.2", isInstalling: false });
  });

  it("outside the desktop host nothing starts and the manual check does nothing", async () => {
    const { c, bridge, store, fire } = setup({ desktop: false });
    c.startUpdateController();
    fire("focus");
    await vi.advanceTimersByTimeAsync(2 * HOUR);
    await c.checkForUpdatesManually();
    expect(bridge.calls).toEqual([]);
    expect(store.getState().checkState).toBe("idle");
  });
});
