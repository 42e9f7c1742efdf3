// Text lines of a page without a text layer: poppler's pdftoppm renders it, Tesseract
// reads it (sparse-text mode, which suits drawings), and the line boxes come back in
// page units in the displayed frame, the same shape as the text-layer lines.
import { execFile } from "node:child_process";
import { join } from "node:path";

export const OCR_DPI = 150;
/** Longest rendered side; larger sheets are read at a lower resolution. */
const MAX_PIXELS_SIDE = 7200;
const MIN_WORD_CONFIDENCE = 30;

function run(cmd, args, env) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { maxBuffer: 64 * 1024 * 1024, timeout: 120_000, env }, (err, stdout, stderr) => {
      if (err) reject(new Error(`${cmd} failed: ${String(err.code === "ENOENT" ? "not installed" : stderr || err.message).trim()}`));
      else resolve(stdout);
    });
  });
}

const round = (n) => Math.round(n * 100) / 100;

/** Lines from Tesseract's TSV: words grouped by block, paragraph and line; boxes scaled by `scale`. */
export function parseTesseractTsv(tsv, scale) {
  const lines = new Map();
  for (const row of tsv.split("\n").slice(1)) {
    const c = row.split("\t");
    if (c.length < 12 || c[0] !== "5") continue;
    const text = c.slice(11).join("\t").trim();
    if (!text || Number(c[10]) < MIN_WORD_CONFIDENCE) continue;
    const key = `${c[1]}/${c[2]}/${c[3]}/${c[4]}`;
    const [left, top, w, h] = [c[6], c[7], c[8], c[9]].map(Number);
    const line = lines.get(key) ?? { words: [], x1: Infinity, y1: Infinity, x2: -Infinity, y2: -Infinity };
    line.words.push(text);
    line.x1 = Math.min(line.x1, left);
    line.y1 = Math.min(line.y1, top);
    line.x2 = Math.max(line.x2, left + w);
    line.y2 = Math.max(line.y2, top + h);
    lines.set(key, line);
  }
  return [...lines.values()].map((l) => {
    const [x1, y1, x2, y2] = [l.x1, l.y1, l.x2, l.y2].map((n) => round(n * scale));
    return { content: l.words.join(" "), polygon: [x1, y1, x2, y1, x2, y2, x1, y2] };
  });
}

/** Reads page `pageNumber` of `file` (displayed size `width` x `height` in points) into lines. */
export async function ocrPage(file, dir, pageNumber, width, height) {
  const dpi = Math.min(OCR_DPI, Math.floor((MAX_PIXELS_SIDE * 72) / Math.max(width, height)));
  const image = join(dir, `ocr-${pageNumber}`);
  await run("pdftoppm", ["-f", String(pageNumber), "-l", String(pageNumber), "-r", String(dpi), "-gray", "-png", "-singlefile", file, image]);
  // One thread per page: Tesseract's own threading is slower on a busy machine.
  const tsv = await run("tesseract", [`${image}.png`, "-", "--psm", "11", "-l", "eng", "tsv"], { ...process.env, OMP_THREAD_LIMIT: "1" });
  return parseTesseractTsv(tsv, 72 / dpi);
}
