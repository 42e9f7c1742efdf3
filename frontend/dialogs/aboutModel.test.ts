import { describe, expect, it } from "vitest";
import { readAboutVersion, updateRow } from "./aboutModel";
import type { UpdateState } from "./UpdateStore";

describe("About's update row", () => {
  it("follows the update state", () => {
    const row = (s: Partial<UpdateState>) => updateRow({ updateReady: null, isInstalling: false, checkState: "idle", ...s });
    const cases: [Partial<UpdateState>, object][] = [
      [{}, { kind: "check", label: "Check for updates", disabled: false, spinner: false, caption: null }],
      [{ checkState: "checking" }, { label: "Checking…", disabled: true, spinner: true }],
      [{ checkState: "downloading" }, { label: "Downloading…", disabled: true, spinner: true }],
      [{ checkState: "uptodate" }, { label: "Check for updates", disabled: false, caption: "You're on the latest version.", captionIsError: false }],
      [{ checkState: "error" }, { label: "Check for updates", caption: "Couldn't reach the update server.", captionIsError: true }],
      [{ updateReady: "0.6.2" }, { kind: "install", label: "Install & relaunch", disabled: false, caption: "Version 0.6.2 is ready to install." }],
      [{ updateReady: "0.6.2", isInstalling: true, checkState: "error" }, { kind: "install", label: "Installing…", disabled: true, spinner: true }],
    ];
    for (const [state, want] of cases) expect(row(state), JSON.stringify(state)).toMatchObject(want);
  });

  it("reads the version: the host's, dev in a browser, unknown when the read fails", async () => {
    expect(await readAboutVersion(false, async () => "0.6.1")).toBe("dev");
    expect(await readAboutVersion(true, async () => "0.6.1")).toBe("0.6.1");
    expect(await readAboutVersion(true, async () => Promise.reject("no app plugin"))).toBe("unknown");
    expect(await readAboutVersion(true, async () => 7)).toBe("unknown");
  });
});
