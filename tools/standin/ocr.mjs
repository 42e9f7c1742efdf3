// Text lines of a page without a text layer: poppler's pdftoppm renders it, Tesseract
// reads it (sparse-text mode, which suits drawings), and the line boxes come back in
// page units in the displayed frame, the same shape as the text-layer lines. A page that
// gives little readable text upright is asked for its orientation (Tesseract's OSD) and,
// when it lies turned, read again with orientation detection on.
import { execFile } from "node:child_process";
import { join } from "node:path";
import { textPolygon } from "./direction.mjs";

export const OCR_DPI = 150;
/** Longest rendered side; larger sheets are read at a lower resolution. */
const MAX_PIXELS_SIDE = 7200;
const MIN_WORD_CONFIDENCE = 30;
/** Fewer real words than this read upright, and the page's orientation is asked for. */
const FEW_WORDS = 12;

function run(cmd, args, env) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { maxBuffer: 64 * 1024 * 1024, timeout: 120_000, env }, (err, stdout, stderr) => {
      if (err) reject(new Error(`${cmd} failed: ${String(err.code === "ENOENT" ? "not installed" : stderr || err.message).trim()}`));
      else resolve(stdout);
    });
  });
}

const round = (n) => Math.round(n * 100) / 100;

/** Words of Tesseract's TSV: {key (its line), text, conf, box in pixels}. */
function tsvWords(tsv) {
  const words = [];
  for (const row of tsv.split("\n").slice(1)) {
    const c = row.split("\t");
    if (c.length < 12 || c[0] !== "5") continue;
    const text = c.slice(11).join("\t").trim();
    if (!text || Number(c[10]) < MIN_WORD_CONFIDENCE) continue;
    const [left, top, w, h] = [c[6], c[7], c[8], c[9]].map(Number);
    words.push({ key: `${c[1]}/${c[2]}/${c[3]}/${c[4]}`, text, conf: Number(c[10]), x1: left, y1: top, x2: left + w, y2: top + h });
  }
  return words;
}

/** Words that read as words: letters, confidently. */
const realWords = (words) => words.filter((w) => w.conf >= 70 && /\p{L}{3,}/u.test(w.text)).length;

/**
 * Lines from Tesseract's TSV: words grouped by block, paragraph and line; boxes scaled by
 * `scale`; `dir` the reading direction of the text on the image (see direction.mjs).
 */
export function parseTesseractTsv(tsv, scale, dir = 0) {
  const lines = new Map();
  for (const w of tsvWords(tsv)) {
    const line = lines.get(w.key) ?? { words: [], x1: Infinity, y1: Infinity, x2: -Infinity, y2: -Infinity };
    line.words.push(w.text);
    line.x1 = Math.min(line.x1, w.x1);
    line.y1 = Math.min(line.y1, w.y1);
    line.x2 = Math.max(line.x2, w.x2);
    line.y2 = Math.max(line.y2, w.y2);
    lines.set(w.key, line);
  }
  return [...lines.values()].map((l) => {
    const [x1, y1, x2, y2] = [l.x1, l.y1, l.x2, l.y2].map((n) => round(n * scale));
    return { content: l.words.join(" "), polygon: textPolygon({ x1, y1, x2, y2 }, dir) };
  });
}

/**
 * The reading direction Tesseract's orientation detection sees on the image (clockwise
 * degrees, see direction.mjs), or null when it cannot tell. Its "Rotate" is the turn that
 * sets the text upright, which is the text's own turn on the page.
 */
export function parseOsd(text) {
  const rotate = /^Rotate:\s*(\d+)/m.exec(text);
  if (!rotate) return null;
  const r = Number(rotate[1]) % 360;
  return r > 180 ? r - 360 : r;
}

/** Reads page `pageNumber` of `file` (displayed size `width` x `height` in points) into lines. */
export async function ocrPage(file, dir, pageNumber, width, height) {
  const dpi = Math.min(OCR_DPI, Math.floor((MAX_PIXELS_SIDE * 72) / Math.max(width, height)));
  const image = join(dir, `ocr-${pageNumber}`);
  await run("pdftoppm", ["-f", String(pageNumber), "-l", String(pageNumber), "-r", String(dpi), "-gray", "-png", "-singlefile", file, image]);
  // One thread per page: Tesseract's own threading is slower on a busy machine.
  const env = { ...process.env, OMP_THREAD_LIMIT: "1" };
  const tsv = await run("tesseract", [`${image}.png`, "-", "--psm", "11", "-l", "eng", "tsv"], env);
  if (realWords(tsvWords(tsv)) >= FEW_WORDS) return parseTesseractTsv(tsv, 72 / dpi);
  // Little read upright: is the text turned?
  const osd = await run("tesseract", [`${image}.png`, "-", "--psm", "0", "-c", "min_characters_to_try=5"], env).catch(() => "");
  const turned = parseOsd(osd);
  if (!turned) return parseTesseractTsv(tsv, 72 / dpi);
  const again = await run("tesseract", [`${image}.png`, "-", "--psm", "1", "-l", "eng", "tsv"], env);
  const better = realWords(tsvWords(again)) > realWords(tsvWords(tsv));
  return better ? parseTesseractTsv(again, 72 / dpi, turned) : parseTesseractTsv(tsv, 72 / dpi);
}
