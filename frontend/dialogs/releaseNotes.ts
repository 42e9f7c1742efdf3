// Release notes: version order, reading the feed, and the addresses and date the
// What's new dialog shows. Plain rules, used by WhatsNewStore and WhatsNewDialog.

export interface ReleaseNote {
  version: string;
  date: string;
  headline: string;
  feature: boolean;
  summary: string[];
  url: string;
  embedUrl: string;
}

/** Negative, 0 or positive as `a` is lower than, equal to or higher than `b`; parts that are no number count as 0. */
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) => v.split(".").map((p) => (/^\d+$/.test(p) ? Number(p) : 0));
  const x = parts(a);
  const y = parts(b);
  for (let i = 0; i < Math.max(x.length, y.length); i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return d;
  }
  return 0;
}

const text = (v: unknown): v is string => typeof v === "string" && v.length > 0;

/** One release of the feed, or null when a required member is missing or empty. */
export function parseReleaseNote(item: unknown): ReleaseNote | null {
  if (typeof item !== "object" || item === null) return null;
  const r = item as Record<string, unknown>;
  if (!text(r.version) || !text(r.date) || !text(r.headline) || !text(r.url) || !text(r.embedUrl)) return null;
  if (!Array.isArray(r.summary) || r.summary.length === 0 || !r.summary.every(text)) return null;
  return {
    version: r.version,
    date: r.date,
    headline: r.headline,
    feature: r.feature === true,
    summary: [...(r.summary as string[])],
    url: r.url,
    embedUrl: r.embedUrl,
  };
}

/** The feed's releases, newest first (equal versions keep feed order), or null for a malformed payload. */
export function parseReleaseFeed(payload: unknown): ReleaseNote[] | null {
  if (typeof payload !== "object" || payload === null || Array.isArray(payload)) return null;
  const releases = (payload as { releases?: unknown }).releases;
  if (!Array.isArray(releases)) return null;
  const kept = releases.map(parseReleaseNote).filter((r): r is ReleaseNote => r !== null);
  return kept
    .map((r, i) => ({ r, i }))
    .sort((p, q) => compareVersions(q.r.version, p.r.version) || p.i - q.i)
    .map((p) => p.r);
}

/** The releases up to and including `version`, order kept. */
export function releasesUpTo(releases: readonly ReleaseNote[], version: string): ReleaseNote[] {
  return releases.filter((r) => compareVersions(r.version, version) <= 0);
}

/** All releases when nothing was seen yet, else those above `lastSeen`, order kept. */
export function unseenReleases(releases: readonly ReleaseNote[], lastSeen: string | null): ReleaseNote[] {
  return lastSeen === null ? [...releases] : releases.filter((r) => compareVersions(r.version, lastSeen) > 0);
}

/** The address when it is an absolute https URL, else null: the feed may hold anything. */
export function httpsUrl(address: string): string | null {
  try {
    const u = new URL(address);
    return u.protocol === "https:" ? u.href : null;
  } catch {
    return null;
  }
}

/** The embedded page's address with its theme parameter, keeping any query it has; null unless https. */
export function themedEmbedUrl(embedUrl: string, dark: boolean): string | null {
  const safe = httpsUrl(embedUrl);
  if (!safe) return null;
  const u = new URL(safe);
  u.searchParams.set("theme", dark ? "dark" : "light");
  return u.href;
}

/** A YYYY-MM-DD date as a calendar date in UTC, in the user's locale ("June 15, 2026"). */
export function formatReleaseDate(date: string, locale?: string): string {
  const parts = date.split("-");
  const valid = parts.length === 3 && parts.every((p) => /^\d+$/.test(p));
  const when = valid ? new Date(Date.UTC(Number(parts[0]), Number(parts[1]) - 1, Number(parts[2]))) : new Date(NaN);
  return when.toLocaleDateString(locale, { timeZone: "UTC", year: "numeric", month: "long", day: "numeric" });
}

/** The teaser's caption above the headline. */
export function releaseCaption(release: ReleaseNote, locale?: string): string {
  return `Version ${release.version} · ${formatReleaseDate(release.date, locale)}`;
}

/**
 * "Open in browser": the shell's open, else a new browsing context; nothing for an
 * address that is not https.
 */
export async function openReleasePage(
  url: string,
  shellOpen: (url: string) => Promise<void>,
  openWindow: (url: string) => void,
): Promise<void> {
  const safe = httpsUrl(url);
  if (!safe) return;
  try {
    await shellOpen(safe);
  } catch (e) {
    console.warn("[whats-new] shell open failed, falling back:", e);
    openWindow(safe);
  }
}
