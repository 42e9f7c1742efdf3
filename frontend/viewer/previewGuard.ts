// Refuses scans too large to rasterise, from a byte scan before pdf.js sees the file.

export const PREVIEW_SCAN_BYTES = 8_000_000;
export const MAX_PREVIEW_PIXELS = 250_000_000;

function largestNumberAfter(text: string, key: "Width" | "Height"): number {
  const pattern = new RegExp(`/${key}\\s+(\\d+(?:\\.\\d*)?)`, "g");
  let largest = 0;
  for (const m of text.matchAll(pattern)) largest = Math.max(largest, Number(m[1]));
  return largest;
}

/** True when the largest /Width times the largest /Height in the file's first bytes exceeds the limit. */
export function isTooLargeToPreview(bytes: Uint8Array): boolean {
  const head = bytes.subarray(0, Math.min(bytes.length, PREVIEW_SCAN_BYTES));
  const text = new TextDecoder("latin1").decode(head);
  return largestNumberAfter(text, "Width") * largestNumberAfter(text, "Height") > MAX_PREVIEW_PIXELS;
}
