import { describe, expect, it, vi } from "vitest";
import {
  compareVersions,
  formatReleaseDate,
  httpsUrl,
  openReleasePage,
  parseReleaseFeed,
  parseReleaseNote,
  releasesUpTo,
  themedEmbedUrl,
  unseenReleases,
  type ReleaseNote,
} from "./releaseNotes";

const item = (version: string, extra: Record<string, unknown> = {}) => ({
  version,
  date: "2026-06-15",
  headline: `Release ${version}`,
  summary: ["One thing"],
  url: `https://example.test/${version}`,
  embedUrl: `https://example.test/${version}?embed=1`,
  ...extra,
});

describe("release notes", () => {
  it("compares dotted versions part by part", () => {
    const cases: [string, string, number][] = [
      ["0.6", "0.6.0", 0], ["0.6.1", "0.6.1-beta", 1], ["0.10.0", "0.9.9", 1], ["1.0", "1.0.1", -1], ["2", "10", -1], ["x.1", "0.1", 0], ["", "0", 0],
    ];
    for (const [a, b, sign] of cases) expect(Math.sign(compareVersions(a, b)), `${a} vs ${b}`).toBe(sign);
  });

  it("keeps only complete releases with the seven members; feature only when exactly true", () => {
    expect(parseReleaseNote(item("1.0.0", { feature: true, extra: 1 }))).toEqual({ ...item("1.0.0"), feature: true });
    expect(parseReleaseNote(item("1.0.0", { feature: "true" }))?.feature).toBe(false);
    for (const bad of [
      null, [], "x", item("1.0.0", { summary: [] }), item("1.0.0", { summary: ["ok", ""] }), item("1.0.0", { summary: "text" }),
      item("1.0.0", { embedUrl: undefined }), item("", {}), item("1.0.0", { date: 20260615 }), item("1.0.0", { headline: "" }),
    ]) {
      expect(parseReleaseNote(bad)).toBeNull();
    }
  });

  it("reads a payload: malformed ones give null, releases newest first with feed order kept for ties", () => {
    for (const bad of [null, [], "x", {}, { releases: {} }]) expect(parseReleaseFeed(bad)).toBeNull();
    expect(parseReleaseFeed({ releases: [] })).toEqual([]);
    const feed = parseReleaseFeed({ releases: [item("0.5.0"), item("0.10.0"), { version: "9" }, item("0.6", { headline: "first" }), item("0.6.0", { headline: "second" })] });
    expect(feed?.map((r) => `${r.version} ${r.headline}`)).toEqual(["0.10.0 Release 0.10.0", "0.6 first", "0.6.0 second", "0.5.0 Release 0.5.0"]);
  });

  it("filters by the running version and by the last seen one", () => {
    const releases = parseReleaseFeed({ releases: [item("0.7.0"), item("0.6.1"), item("0.6.0"), item("0.5.0")] }) as ReleaseNote[];
    expect(releasesUpTo(releases, "0.6.1").map((r) => r.version)).toEqual(["0.6.1", "0.6.0", "0.5.0"]);
    expect(unseenReleases(releases, null)).toHaveLength(4);
    expect(unseenReleases(releases, "0.6.0").map((r) => r.version)).toEqual(["0.7.0", "0.6.1"]);
    expect(unseenReleases(releases, "0.7")).toEqual([]);
  });

  it("uses only absolute https addresses and adds the theme with a URL parser", () => {
    expect(httpsUrl("https://example.test/notes")).toBe("https://example.test/notes");
    for (const bad of ["http://example.test/", "javascript:alert(1)", "/relative", "//example.test/x", "data:text/html,x", "not a url"]) {
      expect(httpsUrl(bad), bad).toBeNull();
    }
    expect(themedEmbedUrl("https://example.test/0.6.1", true)).toBe("https://example.test/0.6.1?theme=dark");
    expect(themedEmbedUrl("https://example.test/0.6.1?embed=1#top", false)).toBe("https://example.test/0.6.1?embed=1&theme=light#top");
    expect(themedEmbedUrl("https://example.test/x?theme=dark", false)).toBe("https://example.test/x?theme=light");
    expect(themedEmbedUrl("javascript:alert(1)//", true)).toBeNull();
  });

  it("shows the release date as a calendar date in UTC", () => {
    const tz = process.env.TZ;
    try {
      for (const zone of ["UTC", "America/Los_Angeles", "Pacific/Kiritimati"]) {
        process.env.TZ = zone;
        expect(formatReleaseDate("2026-06-15", "en-US"), zone).toBe("June 15, 2026");
      }
    } finally {
      process.env.TZ = tz;
    }
    expect(formatReleaseDate("2026-1-5", "en-US")).toBe("January 5, 2026");
    expect(formatReleaseDate("15/06/2026", "en-US")).toBe("Invalid Date");
    expect(formatReleaseDate("2026-06", "en-US")).toBe("Invalid Date");
  });

  it("opens the release page with the shell, else in a new context, never a non-https address", async () => {
    const shell = vi.fn(async () => undefined);
    const win = vi.fn();
    await openReleasePage("https://example.test/a", shell, win);
    expect(shell).toHaveBeenCalledWith("https://example.test/a");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await openReleasePage("https://example.test/b", async () => Promise.reject("not allowed by the scope"), win);
    expect(win).toHaveBeenCalledWith("https://example.test/b");
    expect(warn).toHaveBeenCalledWith("[whats-new] shell open failed, falling back:", "not allowed by the scope");
    shell.mockClear();
    win.mockClear();
    await openReleasePage("file:///etc/passwd", shell, win);
    expect([shell.mock.calls.length, win.mock.calls.length]).toEqual([0, 0]);
    warn.mockRestore();
  });
});
