import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { APP_VERSION } from "../services/environment";
import { WHATS_NEW_CACHE_KEY, WHATS_NEW_FEED_URL, loadWhatsNew, markReleaseNotesSeen, useWhatsNewStore } from "./WhatsNewStore";

function memoryStorage(): Storage {
  const m = new Map<string, string>();
  return {
    get length() { return m.size; },
    clear: () => m.clear(),
    getItem: (k) => m.get(k) ?? null,
    key: (i) => [...m.keys()][i] ?? null,
    removeItem: (k) => void m.delete(k),
    setItem: (k, v) => void m.set(k, String(v)),
  };
}

const release = (version: string) => ({
  version, date: "2026-06-15", headline: `Release ${version}`, summary: ["A"], url: `https://x.test/${version}`, embedUrl: `https://x.test/${version}/embed`,
});
const newer = "99.0.0";

describe("WhatsNewStore", () => {
  let storage: Storage;
  let fetchMock: ReturnType<typeof vi.fn>;
  let warn: ReturnType<typeof vi.spyOn>;
  const answer = (status: number, body: unknown) =>
    fetchMock.mockResolvedValueOnce(new Response(typeof body === "string" ? body : JSON.stringify(body), { status }));

  beforeEach(() => {
    storage = memoryStorage();
    vi.stubGlobal("localStorage", storage);
    fetchMock = vi.fn();
    vi.stubGlobal("fetch", fetchMock);
    warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    useWhatsNewStore.setState({ releases: [], lastSeen: null });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it("fetches the feed with revalidation, caches it before the version filter, shows releases up to this build", async () => {
    answer(200, { releases: [release("0.1.0"), release(newer), { version: "broken" }, release(APP_VERSION)], other: 1 });
    await loadWhatsNew();
    expect(fetchMock).toHaveBeenCalledWith(WHATS_NEW_FEED_URL, { cache: "no-cache" });
    expect(useWhatsNewStore.getState()).toEqual({ releases: [{ ...release(APP_VERSION), feature: false }, { ...release("0.1.0"), feature: false }], lastSeen: null });
    const cached = JSON.parse(storage.getItem(WHATS_NEW_CACHE_KEY) as string);
    expect(cached.releases.map((r: { version: string }) => r.version)).toEqual([newer, APP_VERSION, "0.1.0"]);
  });

  it("shows the cached list first and keeps it when the fetch fails; a valid empty feed replaces it", async () => {
    storage.setItem(WHATS_NEW_CACHE_KEY, JSON.stringify({ releases: [release("0.1.0")] }));
    storage.setItem("ambrel_last_seen_version", "0.0.9");
    let resolveFetch!: (r: Response) => void;
    fetchMock.mockReturnValueOnce(new Promise<Response>((r) => (resolveFetch = r)));
    const loading = loadWhatsNew();
    await vi.waitFor(() => expect(useWhatsNewStore.getState().releases).toHaveLength(1));
    expect(useWhatsNewStore.getState().lastSeen).toBe("0.0.9");
    resolveFetch(new Response("<html>502</html>", { status: 502 }));
    await loading;
    expect(warn).toHaveBeenCalledWith("[whats-new] load failed:", expect.objectContaining({ message: "HTTP 502" }));
    expect(useWhatsNewStore.getState().releases.map((r) => r.version)).toEqual(["0.1.0"]);

    for (const [status, body, message] of [[200, "not json", null], [200, { releases: "no" }, "malformed payload"]] as const) {
      answer(status, body);
      await loadWhatsNew();
      if (message) expect(warn).toHaveBeenLastCalledWith("[whats-new] load failed:", expect.objectContaining({ message }));
      expect(useWhatsNewStore.getState().releases).toHaveLength(1);
    }

    answer(200, { releases: [] });
    await loadWhatsNew();
    expect(useWhatsNewStore.getState().releases).toEqual([]);
    expect(JSON.parse(storage.getItem(WHATS_NEW_CACHE_KEY) as string)).toEqual({ releases: [] });
  });

  it("a broken cache counts as empty", async () => {
    storage.setItem(WHATS_NEW_CACHE_KEY, "{not json");
    fetchMock.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    await loadWhatsNew();
    expect(useWhatsNewStore.getState().releases).toEqual([]);
  });

  it("marks the notes seen up to this build's version through the settings", async () => {
    await markReleaseNotesSeen();
    expect(storage.getItem("ambrel_last_seen_version")).toBe(APP_VERSION);
    expect(useWhatsNewStore.getState().lastSeen).toBe(APP_VERSION);
  });
});
