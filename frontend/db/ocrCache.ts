// Cached OCR results keyed by document id. Shares the session connection but
// not its write queue, and has a bootstrap of its own.
import type { OcrResult } from "../services/api";
import { type DatabaseHandle, onDatabaseReset, openDatabase } from "./database";

export const CREATE_OCR_CACHE = `CREATE TABLE IF NOT EXISTS ocr_cache (
  document_id TEXT PRIMARY KEY,
  ocr_data TEXT NOT NULL,
  page_count INTEGER,
  cached_at DATETIME DEFAULT CURRENT_TIMESTAMP
)`;

let cacheDb: Promise<DatabaseHandle> | null = null;
onDatabaseReset(() => {
  cacheDb = null;
});

async function bootstrap(): Promise<DatabaseHandle> {
  const db = await openDatabase();
  await db.execute(CREATE_OCR_CACHE);
  return db;
}

export function getDocumentCacheDb(): Promise<DatabaseHandle> {
  cacheDb ??= bootstrap();
  return cacheDb;
}

export async function putCachedOcr(documentId: string, result: OcrResult): Promise<void> {
  const db = await getDocumentCacheDb();
  const text = JSON.stringify(result);
  const pages = (result as { pages?: unknown } | null)?.pages;
  const pageCount = Array.isArray(pages) ? pages.length : 0;
  await db.execute(
    "INSERT OR REPLACE INTO ocr_cache (document_id, ocr_data, page_count, cached_at) VALUES ($1, $2, $3, CURRENT_TIMESTAMP)",
    [documentId, text, pageCount],
  );
}

/** The cached result, or null on a miss; a stored text that does not parse counts as a miss and is dropped. */
export async function getCachedOcr(documentId: string): Promise<OcrResult | null> {
  const db = await getDocumentCacheDb();
  const rows = await db.select<{ ocr_data: string }>("SELECT ocr_data FROM ocr_cache WHERE document_id = $1", [
    documentId,
  ]);
  if (rows.length === 0) return null;
  try {
    return JSON.parse(rows[0].ocr_data) as OcrResult;
  } catch (err) {
    console.warn(`[ocr-cache] entry for ${documentId} is not valid JSON; dropping it`, err);
    // An entry left in place is read as missing again and replaced by the next fetch.
    await db.execute("DELETE FROM ocr_cache WHERE document_id = $1", [documentId]).catch(() => undefined);
    return null;
  }
}
