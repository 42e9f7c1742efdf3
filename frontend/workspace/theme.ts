// Temporary minimal theme values; the shell's own theme module replaces this file.

import { webDarkTheme, webLightTheme } from "@fluentui/react-components";

export const lightTheme = webLightTheme;
export const darkTheme = webDarkTheme;
export const uiFontStack = '"Segoe UI Variable", "Segoe UI", system-ui, sans-serif';
/** The product logo, a file of the build output under /assets/. */
export const logoUrl: string = "/assets/ambrel-logo.svg";
