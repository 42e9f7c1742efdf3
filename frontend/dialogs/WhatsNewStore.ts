// Release notes for the page: the feed (cached in local storage), the releases up to
// this build's version, and the last version whose notes the user has seen.
import { create } from "zustand";
import { APP_VERSION } from "../services/environment";
import { getSetting, setSetting } from "../services/settings";
import { parseReleaseFeed, releasesUpTo, type ReleaseNote } from "./releaseNotes";

export { compareVersions, unseenReleases, type ReleaseNote } from "./releaseNotes";

/** Build-time feed address; test and development builds point it at the local stand-in. */
export const WHATS_NEW_FEED_URL: string =
  (import.meta.env?.VITE_AMBREL_WHATS_NEW_URL as string | undefined) || "https://fendrowlabs.com/whats-new.json";
export const WHATS_NEW_CACHE_KEY = "ambrel_whats_new_cache";
export const LAST_SEEN_SETTING = "last_seen_version";

export interface WhatsNewState {
  /** Newest first, versions up to APP_VERSION only. */
  releases: ReleaseNote[];
  lastSeen: string | null;
}

export const useWhatsNewStore = create<WhatsNewState>()(() => ({ releases: [], lastSeen: null }));

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** The cached feed; empty when missing, not JSON or malformed. */
export function readCachedReleases(): ReleaseNote[] {
  try {
    const raw = storage()?.getItem(WHATS_NEW_CACHE_KEY);
    return (raw ? parseReleaseFeed(JSON.parse(raw)) : null) ?? [];
  } catch {
    return [];
  }
}

/** Fetches and reads the feed, caching a good one; throws on an error status or a malformed payload. */
export async function fetchReleaseNotes(): Promise<ReleaseNote[]> {
  const res = await fetch(WHATS_NEW_FEED_URL, { cache: "no-cache" });
  if (res.status < 200 || res.status > 299) throw new Error(`HTTP ${res.status}`);
  const releases = parseReleaseFeed(await res.json());
  if (!releases) throw new Error("malformed payload");
  try {
    storage()?.setItem(WHATS_NEW_CACHE_KEY, JSON.stringify({ releases }));
  } catch (e) {
    // Only a cache: the next start fetches the notes again.
    console.warn("[whats-new] cache not written:", e);
  }
  return releases;
}

/** Fills the store: the cached list at once, then the fetched one (the cache again when the fetch fails). */
export async function loadWhatsNew(): Promise<void> {
  const lastSeen = await getSetting(LAST_SEEN_SETTING);
  const cached = readCachedReleases();
  if (cached.length) useWhatsNewStore.setState({ releases: releasesUpTo(cached, APP_VERSION), lastSeen });
  else useWhatsNewStore.setState({ lastSeen });
  let releases: ReleaseNote[];
  try {
    releases = await fetchReleaseNotes();
  } catch (e) {
    console.warn("[whats-new] load failed:", e);
    releases = readCachedReleases();
  }
  useWhatsNewStore.setState({ releases: releasesUpTo(releases, APP_VERSION) });
}

/** Records that the notes up to this build's version have been seen. */
export async function markReleaseNotesSeen(): Promise<void> {
  await setSetting(LAST_SEEN_SETTING, APP_VERSION);
  useWhatsNewStore.setState({ lastSeen: APP_VERSION });
}
