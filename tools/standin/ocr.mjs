// Text lines of a page without a text layer: poppler's pdftoppm renders it, Tesseract
// reads it (sparse-text mode, which suits drawings), and the line boxes come back in
// page units in the displayed frame, the same shape as the text-layer lines. A page that
// gives little readable text upright is turned a quarter, three quarters and a half and
// read again each time: Tesseract's own orientation detection guesses wrong on sparse
// drawings.
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { runTool } from "./command.mjs";
import { textPolygon } from "./direction.mjs";

export const OCR_DPI = 150;
/** Longest rendered side; larger sheets are read at a lower resolution. */
const MAX_PIXELS_SIDE = 7200;
const MIN_WORD_CONFIDENCE = 30;
/**
 * Real words that make a reading clearly the right way up. A sheet reads some 40 to 60 of
 * them; text read the wrong way gives a dozen at most (capitals in a stroke font read
 * upside down pass for words: "NOILVLS").
 */
const CLEAR_WORDS = 24;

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

/** A binary greyscale PGM (P5) as {width, height, pixels}. */
export function readPgm(bytes) {
  const m = /^P5\s+(\d+)\s+(\d+)\s+(\d+)\s/.exec(bytes.subarray(0, 64).toString("latin1"));
  if (!m || m[3] !== "255") throw new Error("not an 8-bit binary PGM");
  return { width: +m[1], height: +m[2], pixels: bytes.subarray(m[0].length) };
}

export const pgmBytes = ({ width, height, pixels }) => Buffer.concat([Buffer.from(`P5\n${width} ${height}\n255\n`), pixels]);

/**
 * The image turned so that text lying at `dir` (clockwise degrees, see direction.mjs)
 * reads upright: turned counter-clockwise by `dir`.
 */
export function turnUpright({ width: w, height: h, pixels }, dir) {
  const n = w * h;
  const out = Buffer.allocUnsafe(n);
  if (dir === 180) {
    for (let i = 0; i < n; i++) out[n - 1 - i] = pixels[i];
    return { width: w, height: h, pixels: out };
  }
  // A quarter turn: the result is h wide and w high.
  for (let y = 0; y < h; y++) {
    const row = y * w;
    if (dir === 90) for (let x = 0; x < w; x++) out[(w - 1 - x) * h + y] = pixels[row + x];
    else for (let x = 0; x < w; x++) out[x * h + (h - 1 - y)] = pixels[row + x];
  }
  return { width: h, height: w, pixels: out };
}

/** A box of the upright-turned image (see `turnUpright`) in the w x h image it came from. */
export function boxFromUpright({ x1, y1, x2, y2 }, dir, w, h) {
  switch (dir) {
    case 90: return { x1: w - y2, y1: x1, x2: w - y1, y2: x2 };
    case -90: return { x1: y1, y1: h - x2, x2: y2, y2: h - x1 };
    case 180: return { x1: w - x2, y1: h - y2, x2: w - x1, y2: h - y1 };
    default: return { x1, y1, x2, y2 };
  }
}

/** Lines of a reading of the upright-turned image, in the page's displayed frame. */
function linesFromUpright(tsv, dir, w, h, scale) {
  return parseTesseractTsv(tsv, 1).map((l) => {
    const [x0, y0, , , x2, y2] = l.polygon;
    const b = boxFromUpright({ x1: x0, y1: y0, x2, y2 }, dir, w, h);
    return { content: l.content, polygon: textPolygon({ x1: round(b.x1 * scale), y1: round(b.y1 * scale), x2: round(b.x2 * scale), y2: round(b.y2 * scale) }, dir) };
  });
}

/** The turns a page may lie at, in the order they are tried: sideways first, the usual scan. */
const TURNS = [90, -90, 180];

/** Reads page `pageNumber` of `file` (displayed size `width` x `height` in points) into lines. */
export async function ocrPage(file, dir, pageNumber, width, height) {
  const dpi = Math.min(OCR_DPI, Math.floor((MAX_PIXELS_SIDE * 72) / Math.max(width, height)));
  const image = join(dir, `ocr-${pageNumber}`);
  await runTool("pdftoppm", ["-f", String(pageNumber), "-l", String(pageNumber), "-r", String(dpi), "-gray", "-singlefile", file, image]);
  // One thread per page: Tesseract's own threading is slower on a busy machine.
  const env = { ...process.env, OMP_THREAD_LIMIT: "1" };
  // A PGM carries no resolution: Tesseract is told it.
  const read = (path) => runTool("tesseract", [path, "-", "--dpi", String(dpi), "--psm", "11", "-l", "eng", "tsv"], { env });
  const scale = 72 / dpi;
  const tsv = await read(`${image}.pgm`);
  const upright = realWords(tsvWords(tsv));
  if (upright >= CLEAR_WORDS) return parseTesseractTsv(tsv, scale);
  // Little read upright: the page may lie turned. Each turn is read upright and the one
  // with the most real words wins (upright when none beats it); a clear reading ends the search.
  const picture = readPgm(await readFile(`${image}.pgm`));
  let best = { words: upright, lines: () => parseTesseractTsv(tsv, scale) };
  for (const turn of TURNS) {
    const path = `${image}-turned.pgm`;
    await writeFile(path, pgmBytes(turnUpright(picture, turn)));
    const got = await read(path);
    const words = realWords(tsvWords(got));
    if (words > best.words) best = { words, lines: () => linesFromUpright(got, turn, picture.width, picture.height, scale) };
    if (words >= CLEAR_WORDS) break;
  }
  return best.lines();
}
