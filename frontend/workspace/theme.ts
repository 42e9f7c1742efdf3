import { webDarkTheme, webLightTheme, type Theme } from "@fluentui/react-components";
import logo from "./ambrel-logo.svg?no-inline";

export const uiFontStack = [
  '"Segoe UI Variable Text"',
  '"Segoe UI"',
  "system-ui",
  "-apple-system",
  "BlinkMacSystemFont",
  "sans-serif",
].join(", ");

export const lightTheme: Theme = { ...webLightTheme, fontFamilyBase: uiFontStack };
export const darkTheme: Theme = { ...webDarkTheme, fontFamilyBase: uiFontStack };

/** The product logo, a file of the build output under /assets/. */
export const logoUrl: string = logo;
