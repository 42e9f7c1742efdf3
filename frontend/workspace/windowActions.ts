// Window operations of the title bar and the resize handles. The window binding
// is loaded on first use; outside the desktop shell every operation does nothing.
// A failed operation leaves the window as it was and is only logged.
import type { AppWindow } from "../services/currentWindow";
import { isDesktopShell } from "../services/environment";

let binding: Promise<typeof import("../services/currentWindow")> | null = null;

function loadBinding() {
  binding ??= import("../services/currentWindow");
  return binding;
}

/** Runs `operation` on the current window; resolves false when it was not run or failed. */
export async function runWindowOperation(name: string, operation: (window: AppWindow) => Promise<void>): Promise<boolean> {
  if (!isDesktopShell()) return false;
  try {
    const { getCurrentWindow } = await loadBinding();
    await operation(getCurrentWindow());
    return true;
  } catch (e) {
    console.warn(`[window] ${name} failed:`, e);
    return false;
  }
}
