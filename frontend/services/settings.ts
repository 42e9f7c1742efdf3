// Settings kept in `app_state` in the desktop shell and in local storage in a
// plain browser. The first desktop read of a key still held in local storage
// (by an earlier version) moves it into the database.
import { getAppState, setAppState } from "../db/database";
import { isDesktopShell } from "./environment";

export const SETTINGS_PREFIX = "ambrel_";

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

const inFlight = new Map<string, Promise<string | null>>();

async function readDesktop(key: string): Promise<string | null> {
  const stored = await getAppState(key);
  if (stored !== null) return stored;
  const local = storage()?.getItem(SETTINGS_PREFIX + key) ?? null;
  if (local === null) return null;
  await setAppState(key, local);
  storage()?.removeItem(SETTINGS_PREFIX + key);
  return local;
}

export function getSetting(key: string): Promise<string | null> {
  if (!isDesktopShell()) return Promise.resolve(storage()?.getItem(SETTINGS_PREFIX + key) ?? null);
  const pending = inFlight.get(key);
  if (pending) return pending;
  const read = readDesktop(key).finally(() => inFlight.delete(key));
  inFlight.set(key, read);
  return read;
}

export async function setSetting(key: string, value: string): Promise<void> {
  if (!isDesktopShell()) {
    storage()?.setItem(SETTINGS_PREFIX + key, value);
    return;
  }
  await setAppState(key, value);
}
