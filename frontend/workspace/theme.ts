// Temporary minimal theme values; the shell's own version replaces this file.

import { webDarkTheme, webLightTheme } from "@fluentui/react-components";

export const lightTheme = webLightTheme;
export const darkTheme = webDarkTheme;
export const uiFontStack = '"Segoe UI Variable", "Segoe UI", system-ui, sans-serif';
export const logoUrl =
  "data:image/svg+xml;utf8," +
  encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 96 96"><rect x="8" y="8" width="80" height="80" rx="18" fill="#0f6cbd"/><path d="M30 66 48 26l18 40" stroke="#fff" stroke-width="8" fill="none"/></svg>');
