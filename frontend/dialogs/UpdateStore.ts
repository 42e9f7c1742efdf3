// Temporary minimal update controller; the dialogs' own version replaces this file.

import { create } from "zustand";

export type CheckState = "idle" | "checking" | "downloading" | "uptodate" | "error";

export interface UpdateState {
  updateReady: string | null;
  isInstalling: boolean;
  checkState: CheckState;
}

export const useUpdateStore = create<UpdateState>()(() => ({ updateReady: null, isInstalling: false, checkState: "idle" }));

export function startUpdateController(): void {}

export async function checkForUpdatesManually(): Promise<void> {}

export async function installStagedUpdate(): Promise<void> {}

export function resetUpdateCheckState(): void {}
