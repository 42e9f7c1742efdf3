// OCR text from the cache or the service, checked at the boundary: a page or
// a line that does not have the expected shape is dropped, never passed on.
import type { OcrLine, OcrPage, OcrResult } from "../services/api";

const isFiniteNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function toLine(raw: unknown): OcrLine | null {
  if (!raw || typeof raw !== "object") return null;
  const { content, polygon } = raw as { content?: unknown; polygon?: unknown };
  if (typeof content !== "string") return null;
  // A missing or broken polygon keeps the line (and its index) but draws nothing.
  const numbers = Array.isArray(polygon) && polygon.every(isFiniteNumber) ? (polygon as number[]) : [];
  return { content, polygon: numbers };
}

function toPage(raw: unknown): OcrPage | null {
  if (!raw || typeof raw !== "object") return null;
  const p = raw as Record<string, unknown>;
  if (!Number.isInteger(p.pageNumber) || !isFiniteNumber(p.width) || !isFiniteNumber(p.height)) return null;
  if (p.width <= 0 || p.height <= 0) return null;
  const lines = Array.isArray(p.lines) ? p.lines.map(toLine) : [];
  return {
    pageNumber: p.pageNumber as number,
    width: p.width,
    height: p.height,
    angle: isFiniteNumber(p.angle) ? p.angle : 0,
    // Unusable entries become empty lines so the indices of the rest stay as sent.
    lines: lines.map((l) => l ?? { content: "", polygon: [] }),
  };
}

/** A checked copy of an OCR result, or null when it holds no pages list. */
export function checkOcrResult(raw: unknown): OcrResult | null {
  if (!raw || typeof raw !== "object") return null;
  const pages = (raw as { pages?: unknown }).pages;
  if (!Array.isArray(pages)) return null;
  return { pages: pages.map(toPage).filter((p): p is OcrPage => p !== null) };
}

export function ocrPageFor(result: OcrResult | null, pageNumber: number): OcrPage | null {
  return result?.pages.find((p) => p.pageNumber === pageNumber) ?? null;
}
