// Temporary minimal release-notes store; the dialogs' own version replaces this file.

import { create } from "zustand";

export interface ReleaseNote {
  version: string;
  date: string;
  headline: string;
  summary: string[];
  url: string;
  embedUrl: string;
  feature: boolean;
}

export interface WhatsNewState {
  releases: ReleaseNote[];
  lastSeen: string | null;
}

export const useWhatsNewStore = create<WhatsNewState>()(() => ({ releases: [], lastSeen: null }));

export function unseenReleases(releases: readonly ReleaseNote[], lastSeen: string | null): ReleaseNote[] {
  return lastSeen === null ? [...releases] : releases.filter((r) => r.version !== lastSeen);
}

export async function loadWhatsNew(): Promise<void> {}

export async function markReleaseNotesSeen(): Promise<void> {}
