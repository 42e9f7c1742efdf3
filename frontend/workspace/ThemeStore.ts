// Light or dark theme, kept in local storage as "1" (dark) or "0" (light).
// Storage that cannot be read or written leaves the theme working for this page.
import { create } from "zustand";

export const THEME_STORAGE_KEY = "ambrel_theme_dark";

interface ThemeState {
  dark: boolean;
  toggle: () => void;
  set: (dark: boolean) => void;
}

function readStoredDark(): boolean {
  try {
    return globalThis.localStorage?.getItem(THEME_STORAGE_KEY) === "1";
  } catch {
    return false;
  }
}

function storeDark(dark: boolean): void {
  try {
    globalThis.localStorage?.setItem(THEME_STORAGE_KEY, dark ? "1" : "0");
  } catch (e) {
    // The theme holds for this run; without storage the next start shows the default one.
    console.warn("[theme] not saved:", e);
  }
}

export const useThemeStore = create<ThemeState>()((set, get) => ({
  dark: readStoredDark(),
  toggle: () => {
    const dark = !get().dark;
    storeDark(dark);
    set({ dark });
  },
  set: (dark) => {
    storeDark(dark);
    set({ dark });
  },
}));
