// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { type DatabaseHandle, getAppState, resetDatabaseForTests, setAppState } from "../db/database";
import { installTestDatabase } from "../db/testDatabase";
import { getSetting, SETTINGS_PREFIX, setSetting } from "./settings";

function useDesktopShell(on: boolean) {
  if (on) window.__AMBREL__ = { invoke: () => Promise.reject("no such command"), fileUrl: (p) => p };
  else delete window.__AMBREL__;
}

/** The test database with the app_state reads of settings counted and, on demand, its writes refused. */
async function countingDatabase() {
  const db = await installTestDatabase();
  const stats = { reads: 0, refuseWrites: false };
  const wrapped: DatabaseHandle = {
    execute: (sql, params) =>
      stats.refuseWrites && sql.includes("app_state")
        ? Promise.reject(new Error("attempt to write a readonly database"))
        : db.execute(sql, params),
    select: (sql, params) => {
      if (sql.startsWith("SELECT value FROM app_state") && params?.[0] !== "migrated_from_project_files") stats.reads += 1;
      return db.select(sql, params);
    },
  };
  resetDatabaseForTests(async () => wrapped);
  return stats;
}

beforeEach(() => localStorage.clear());

afterEach(() => {
  useDesktopShell(false);
  resetDatabaseForTests();
});

describe("settings in a plain browser", () => {
  it("keeps settings in local storage under the prefix", async () => {
    expect(await getSetting("last_seen_version")).toBeNull();
    await setSetting("last_seen_version", "0.6.1");
    expect(localStorage.getItem(`${SETTINGS_PREFIX}last_seen_version`)).toBe("0.6.1");
    expect(await getSetting("last_seen_version")).toBe("0.6.1");
  });
});

describe("settings in the desktop shell", () => {
  beforeEach(() => useDesktopShell(true));

  it("writes to app_state and leaves local storage alone", async () => {
    await countingDatabase();
    localStorage.setItem("ambrel_k", "old");
    await setSetting("k", "new");
    expect(await getAppState("k")).toBe("new");
    expect(localStorage.getItem("ambrel_k")).toBe("old");
    expect(await getSetting("k")).toBe("new");
  });

  it("moves a value kept in local storage into app_state once", async () => {
    const stats = await countingDatabase();
    localStorage.setItem("ambrel_last_seen_version", "0.5.0");
    const [a, b] = await Promise.all([getSetting("last_seen_version"), getSetting("last_seen_version")]);
    expect([a, b]).toEqual(["0.5.0", "0.5.0"]);
    expect(stats.reads).toBe(1);
    expect(localStorage.getItem("ambrel_last_seen_version")).toBeNull();
    expect(await getAppState("last_seen_version")).toBe("0.5.0");
    expect(await getSetting("last_seen_version")).toBe("0.5.0");
    expect(await getSetting("missing")).toBeNull();
  });

  it("prefers app_state when both hold a value", async () => {
    await countingDatabase();
    await setAppState("last_seen_version", "0.6.0");
    localStorage.setItem("ambrel_last_seen_version", "0.4.0");
    expect(await getSetting("last_seen_version")).toBe("0.6.0");
    expect(localStorage.getItem("ambrel_last_seen_version")).toBe("0.4.0");
  });

  it("keeps the local copy when the move into app_state fails", async () => {
    const stats = await countingDatabase();
    await getAppState("warm-up");
    stats.refuseWrites = true;
    localStorage.setItem("ambrel_theme_seen", "1");
    await expect(getSetting("theme_seen")).rejects.toThrow("readonly");
    expect(localStorage.getItem("ambrel_theme_seen")).toBe("1");
    await expect(setSetting("x", "1")).rejects.toThrow("readonly");
    stats.refuseWrites = false;
    expect(await getSetting("theme_seen")).toBe("1");
    expect(localStorage.getItem("ambrel_theme_seen")).toBeNull();
  });
});
