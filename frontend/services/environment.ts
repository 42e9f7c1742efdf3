import { hostBridge, invoke } from "./bindings";

/** Version of this build; the host's configured version is the same text. */
export const APP_VERSION: string = __APP_VERSION__;

export function isDesktopShell(): boolean {
  return typeof window !== "undefined" && hostBridge() !== undefined;
}

function userAgent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent;
}

export function isMacUserAgent(): boolean {
  return userAgent().includes("Mac");
}

export function isMacDesktop(): boolean {
  return isDesktopShell() && isMacUserAgent();
}

let hostVersion: string | null = null;

/** The host's version as it reported it; null until it answered, in a browser, or after a failed read. */
export function hostAppVersion(): string | null {
  return hostVersion;
}

if (isDesktopShell()) {
  invoke<string>("plugin:app|version").then(
    (v) => {
      hostVersion = typeof v === "string" ? v : null;
    },
    // The version stays unknown (null), as the requests that carry it allow.
    () => undefined,
  );
}
