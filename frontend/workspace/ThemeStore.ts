// Temporary minimal theme store; the shell's own version replaces this file.

import { create } from "zustand";

const KEY = "ambrel_theme_dark";

function readDark(): boolean {
  try {
    return globalThis.localStorage?.getItem(KEY) === "1";
  } catch {
    return false;
  }
}

export interface ThemeState {
  dark: boolean;
  toggle: () => void;
}

export const useThemeStore = create<ThemeState>()((set, get) => ({
  dark: readDark(),
  toggle: () => {
    const dark = !get().dark;
    try {
      globalThis.localStorage?.setItem(KEY, dark ? "1" : "0");
    } catch {
      // storage unavailable: the theme still flips for this page
    }
    set({ dark });
  },
}));
