import { describe, expect, it, vi } from "vitest";
import { IDLE_BEFORE_INSTALL_MS, STAGED_MIN_AGE_MS, focusShouldCheck, mayAutoInstall, sessionIsQuiet } from "./updatePolicy";

describe("update rules", () => {
  it("a quiet session: no run, nothing uploading or pending; processing files do not count", () => {
    const s = (over: object = {}, statuses: string[] = []) => ({ isRenaming: false, isExporting: false, files: statuses.map((status) => ({ status })), ...over });
    expect(sessionIsQuiet(s({}, ["processing", "completed", "failed"]))).toBe(true);
    for (const [over, statuses] of [[{ isRenaming: true }, []], [{ isExporting: true }, []], [{}, ["completed", "uploading"]], [{}, ["pending"]]] as const) {
      expect(sessionIsQuiet(s(over, [...statuses])), JSON.stringify([over, statuses])).toBe(false);
    }
  });

  it("the automatic install asks whether the session is quiet only when everything else holds", () => {
    const base = { staged: true, stagedAt: 1_000, isInstalling: false, now: 1_000 + STAGED_MIN_AGE_MS, idleMs: IDLE_BEFORE_INSTALL_MS };
    const quiet = vi.fn(() => true);
    expect(mayAutoInstall({ ...base, isQuiet: quiet })).toBe(true);
    for (const over of [{ staged: false }, { stagedAt: null }, { isInstalling: true }, { now: base.now - 1 }, { idleMs: base.idleMs - 1 }]) {
      quiet.mockClear();
      expect(mayAutoInstall({ ...base, ...over, isQuiet: quiet }), JSON.stringify(over)).toBe(false);
      expect(quiet).not.toHaveBeenCalled();
    }
    expect(mayAutoInstall({ ...base, isQuiet: () => false })).toBe(false);
  });

  it("focus re-checks only with nothing staged and 15 min after the last check began", () => {
    expect(focusShouldCheck(null, 0, Date.UTC(2026, 5, 15))).toBe(true); // before the first check
    expect(focusShouldCheck(null, 1_000, 1_000 + 899_999)).toBe(false);
    expect(focusShouldCheck(null, 1_000, 1_000 + 900_000)).toBe(true);
    expect(focusShouldCheck("0.6.2", 0, 10 ** 9)).toBe(false);
  });
});
