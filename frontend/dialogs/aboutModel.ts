// What the About dialog's update row shows for the update state.
import type { UpdateState } from "./UpdateStore";

export type UpdateRow =
  | { kind: "install"; label: string; disabled: boolean; spinner: boolean; caption: string }
  | { kind: "check"; label: string; disabled: boolean; spinner: boolean; caption: string | null; captionIsError: boolean };

export function updateRow({ updateReady, isInstalling, checkState }: UpdateState): UpdateRow {
  if (updateReady !== null) {
    return {
      kind: "install",
      label: isInstalling ? "Installing…" : "Install & relaunch",
      disabled: isInstalling,
      spinner: isInstalling,
      caption: `Version ${updateReady} is ready to install.`,
    };
  }
  const busy = checkState === "checking" || checkState === "downloading";
  return {
    kind: "check",
    label: checkState === "checking" ? "Checking…" : checkState === "downloading" ? "Downloading…" : "Check for updates",
    disabled: busy,
    spinner: busy,
    caption: checkState === "uptodate" ? "You're on the latest version." : checkState === "error" ? "Couldn't reach the update server." : null,
    captionIsError: checkState === "error",
  };
}

/** The version About shows: "…" before the first read, the previous value while a new read runs. */
export async function readAboutVersion(isDesktop: boolean, readHostVersion: () => Promise<unknown>): Promise<string> {
  if (!isDesktop) return "dev";
  try {
    const v = await readHostVersion();
    return typeof v === "string" && v ? v : "unknown";
  } catch {
    return "unknown";
  }
}
