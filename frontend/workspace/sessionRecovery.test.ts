import { afterEach, describe, expect, it, vi } from "vitest";
import { databaseHealth, noteDatabaseFailure, noteDatabaseWorks, resetDatabaseHealth } from "../db/databaseHealth";
import { DATABASE_RETRY_MS, watchSessionDatabase } from "./sessionRecovery";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  resetDatabaseHealth();
});

const DISK_FULL = "disk I/O error: No space left on device (os error 28)";

describe("watchSessionDatabase", () => {
  it("tries the start-up again until the database opens, telling each failure, and stops trying then", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    let refusals = 2;
    let initialized = false;
    const initialize = vi.fn(async () => {
      if (refusals > 0) {
        refusals -= 1;
        noteDatabaseFailure("open", DISK_FULL);
        throw DISK_FULL;
      }
      noteDatabaseWorks("open");
      initialized = true;
    });
    const told: Array<string | null> = [];
    const stop = watchSessionDatabase({ initialize, isInitialized: () => initialized, onStartup: (f) => told.push(f) });
    await vi.advanceTimersByTimeAsync(0);
    expect(told).toEqual([DISK_FULL]);
    await vi.advanceTimersByTimeAsync(DATABASE_RETRY_MS);
    expect(told).toEqual([DISK_FULL, DISK_FULL]);
    await vi.advanceTimersByTimeAsync(DATABASE_RETRY_MS);
    expect(told).toEqual([DISK_FULL, DISK_FULL, null]);
    await vi.advanceTimersByTimeAsync(DATABASE_RETRY_MS * 5);
    expect(initialize).toHaveBeenCalledTimes(3);
    stop();
  });

  it("checks writes while they fail, and no more once one went through", async () => {
    vi.useFakeTimers();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    let full = true;
    const checkWrites = vi.fn(async () => {
      if (full) {
        noteDatabaseFailure("write", "database or disk is full");
        throw "database or disk is full";
      }
      noteDatabaseWorks("write");
    });
    const stop = watchSessionDatabase({ initialize: async () => undefined, isInitialized: () => true, checkWrites, onStartup: () => undefined });
    await vi.advanceTimersByTimeAsync(DATABASE_RETRY_MS * 3);
    expect(checkWrites).not.toHaveBeenCalled();
    noteDatabaseFailure("write", "database or disk is full");
    await vi.advanceTimersByTimeAsync(DATABASE_RETRY_MS * 2);
    expect(checkWrites).toHaveBeenCalledTimes(2);
    full = false;
    await vi.advanceTimersByTimeAsync(DATABASE_RETRY_MS);
    expect(databaseHealth.getState().fault).toBeNull();
    await vi.advanceTimersByTimeAsync(DATABASE_RETRY_MS * 5);
    expect(checkWrites).toHaveBeenCalledTimes(3);
    stop();
  });
});
