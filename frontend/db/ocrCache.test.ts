import { afterEach, describe, expect, it, vi } from "vitest";
import type { OcrResult } from "../services/api";
import { deleteSessionFiles, insertSessionFile, resetDatabaseForTests } from "./database";
import { getCachedOcr, getDocumentCacheDb, putCachedOcr } from "./ocrCache";
import { installTestDatabase, restartWith } from "./testDatabase";

const page = (n: number) => ({
  pageNumber: n,
  width: 612,
  height: 792,
  angle: 0,
  lines: [{ content: `A-10${n}`, polygon: [1, 2, 3, 2, 3, 4, 1, 4] }],
});

afterEach(() => {
  resetDatabaseForTests();
  vi.restoreAllMocks();
});

describe("OCR cache", () => {
  it("answers null for an id never stored", async () => {
    await installTestDatabase();
    expect(await getCachedOcr("nope")).toBeNull();
  });

  it("stores a result as delivered, counts its pages, and replaces it on a second write", async () => {
    const db = await installTestDatabase();
    const first = { pages: [page(1), page(2), page(3)], model: "extra keys stay" } as unknown as OcrResult;
    await putCachedOcr("doc-1", first);
    expect(await getCachedOcr("doc-1")).toEqual(first);
    expect(await db.select("SELECT page_count FROM ocr_cache WHERE document_id = 'doc-1'")).toEqual([{ page_count: 3 }]);

    await db.execute("UPDATE ocr_cache SET cached_at = '2000-01-01 00:00:00'");
    const second = { pages: [page(9)] };
    await putCachedOcr("doc-1", second);
    const rows = await db.select<{ ocr_data: string; page_count: number; cached_at: string }>("SELECT * FROM ocr_cache");
    expect(rows).toHaveLength(1);
    expect(JSON.parse(rows[0].ocr_data)).toEqual(second);
    expect(rows[0].page_count).toBe(1);
    expect(rows[0].cached_at > "2000-01-01 00:00:00").toBe(true);
  });

  it("writes page_count 0 for a result without pages", async () => {
    const db = await installTestDatabase();
    await putCachedOcr("doc-2", {} as OcrResult);
    expect(await db.select("SELECT page_count FROM ocr_cache")).toEqual([{ page_count: 0 }]);
  });

  it("drops a stored text that is not JSON and reports a miss", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const db = await installTestDatabase();
    await getDocumentCacheDb();
    await db.execute("INSERT INTO ocr_cache (document_id, ocr_data, page_count) VALUES ('bad', '{\"pages\": [', 1)");
    expect(await getCachedOcr("bad")).toBeNull();
    expect(warn).toHaveBeenCalled();
    expect(await db.select("SELECT * FROM ocr_cache")).toEqual([]);
  });

  it("makes the first reads after load wait for the table, with one bootstrap", async () => {
    const db = await installTestDatabase();
    const [a, b, c] = await Promise.all([getCachedOcr("x"), getCachedOcr("y"), getDocumentCacheDb()]);
    expect([a, b]).toEqual([null, null]);
    expect(c).toBe(db);
    expect(db.opens()).toBe(1);
  });

  it("keeps an entry when its file leaves the session, and across restarts", async () => {
    const db = await installTestDatabase();
    await insertSessionFile("f", "F.pdf", "/F.pdf", 0);
    await putCachedOcr("doc-f", { pages: [page(1)] });
    await deleteSessionFiles(["f"]);
    restartWith(db);
    expect(await getCachedOcr("doc-f")).toEqual({ pages: [page(1)] });
  });

  it("passes a failed bootstrap to every caller", async () => {
    resetDatabaseForTests(async () => {
      throw new Error("unable to open database file");
    });
    await expect(getCachedOcr("x")).rejects.toThrow("unable to open database file");
    await expect(putCachedOcr("x", { pages: [] })).rejects.toThrow("unable to open database file");
  });
});
