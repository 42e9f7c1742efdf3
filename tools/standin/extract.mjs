// Text lines, page geometry and title-block fields from a PDF, through poppler's
// pdftotext (-bbox-layout) and pdfinfo; pages without a text layer through Tesseract.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { availableParallelism, tmpdir } from "node:os";
import { join } from "node:path";
import { runTool as run } from "./command.mjs";
import { ocrPage } from "./ocr.mjs";
import { findTitleBlock } from "./titleblock.mjs";
import { pageAngle, textPolygon } from "./direction.mjs";

export { findTitleBlock, SHEET_NUMBER_RE } from "./titleblock.mjs";

/** Scanned pages read at once, over all documents; each Tesseract runs on one thread. */
const OCR_WORKERS = Math.max(1, Math.min(4, Math.floor(availableParallelism() / 2)));
/** Documents whose text layer is read at once. */
const TEXT_WORKERS = 4;

/** Runs tasks `size` at a time, in the order they come. */
function lane(size) {
  let active = 0;
  const waiting = [];
  return async (task) => {
    while (active >= size) await new Promise((r) => waiting.push(r));
    active += 1;
    try {
      return await task();
    } finally {
      active -= 1;
      waiting.shift()?.();
    }
  };
}

// Two lanes, so that a scan being read by OCR never holds a sheet with a text layer.
const textLane = lane(TEXT_WORKERS);
const ocrLane = lane(OCR_WORKERS);

const ENTITIES = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
function decodeEntities(s) {
  return s.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (m, e) => {
    if (e[0] === "#") {
      const code = e[1] === "x" || e[1] === "X" ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10);
      return Number.isFinite(code) ? String.fromCodePoint(code) : m;
    }
    return ENTITIES[e.toLowerCase()] ?? m;
  });
}

function attrs(tag) {
  const out = {};
  for (const m of tag.matchAll(/(\w+)="([^"]*)"/g)) out[m[1]] = m[2];
  return out;
}

const round = (n) => Math.round(n * 100) / 100;

/**
 * Reading direction of each line in the displayed frame, clockwise degrees (0 upright,
 * 90 top to bottom, 180 upside down, -90 bottom to top), from its words: a line's box is
 * tall for vertical text and its words come in reading order. A one-word line takes the
 * order of the lines in its block, else the direction of the nearest line that tells.
 */
function lineDirections(blocks) {
  const vertical = (l) => l.y2 - l.y1 > 1.5 * (l.x2 - l.x1);
  const fromWords = (l) => {
    if (l.words.length < 2) return null;
    const [a, b] = [l.words[0], l.words.at(-1)];
    if (vertical(l)) return b.y1 + b.y2 < a.y1 + a.y2 ? -90 : 90;
    return b.x1 + b.x2 < a.x1 + a.x2 ? 180 : 0;
  };
  const fromBlock = (l, block) => {
    if (block.length < 2) return null;
    const [a, b] = [block[0], block.at(-1)];
    // Successive lines advance in the text's own "down": +y upright, +x for text read upwards.
    if (vertical(l)) return Math.abs(b.x1 - a.x1) < 1 ? null : b.x1 > a.x1 ? -90 : 90;
    return Math.abs(b.y1 - a.y1) < 1 ? null : b.y1 > a.y1 ? 0 : 180;
  };
  const lines = blocks.flat();
  for (const block of blocks) {
    for (const l of block) l.dir = fromWords(l) ?? block.map(fromWords).find((d) => d !== null) ?? fromBlock(l, block);
  }
  const known = lines.filter((l) => l.dir !== null);
  for (const l of lines) {
    if (l.dir !== null) continue;
    const v = vertical(l);
    const near = known
      .filter((k) => vertical(k) === v)
      .sort((a, b) => Math.hypot(a.x1 - l.x1, a.y1 - l.y1) - Math.hypot(b.x1 - l.x1, b.y1 - l.y1))[0];
    // Vertical text on drawings mostly reads bottom to top.
    l.dir = near ? near.dir : v ? -90 : 0;
  }
}

/**
 * Parses pdftotext's -bbox-layout XHTML (boxes in the displayed frame, after /Rotate)
 * into pages of lines; each polygon starts at its text's top-left corner.
 */
export function parseBboxLayout(xhtml) {
  const pages = [];
  const pageRe = /<page\b([^>]*)>([\s\S]*?)<\/page>/g;
  const box = (a) => ({ x1: round(+a.xMin), y1: round(+a.yMin), x2: round(+a.xMax), y2: round(+a.yMax) });
  for (const pm of xhtml.matchAll(pageRe)) {
    const pa = attrs(pm[1]);
    const blocks = [];
    for (const bm of pm[2].matchAll(/<block\b[^>]*>([\s\S]*?)<\/block>/g)) {
      const block = [];
      for (const lm of bm[1].matchAll(/<line\b([^>]*)>([\s\S]*?)<\/line>/g)) {
        const words = [...lm[2].matchAll(/<word\b([^>]*)>([\s\S]*?)<\/word>/g)]
          .map((w) => ({ ...box(attrs(w[1])), text: decodeEntities(w[2]) }))
          .filter((w) => w.text.trim());
        const content = words.map((w) => w.text).join(" ").trim();
        if (content) block.push({ ...box(attrs(lm[1])), words, content });
      }
      if (block.length) blocks.push(block);
    }
    lineDirections(blocks);
    const lines = blocks.flat().map((l) => ({ content: l.content, polygon: textPolygon(l, l.dir) }));
    pages.push({ pageNumber: pages.length + 1, width: round(+pa.width), height: round(+pa.height), angle: pageAngle(lines), lines });
  }
  return pages;
}

/** Page rotations (/Rotate) by 1-based page number, from pdfinfo. */
export function parsePageRotations(info) {
  const rot = new Map();
  for (const m of info.matchAll(/^Page\s+(\d+)\s+rot:\s+(-?\d+)/gm)) rot.set(+m[1], ((+m[2] % 360) + 360) % 360);
  return rot;
}

/** Why a first page gave no fields, for the answer's error text. */
function noFieldsReason(page, ocr) {
  if (ocr?.error) return `The page has no text layer and could not be read: ${ocr.error}`;
  if (!page?.lines.length) return ocr ? "No text could be read on the scanned page" : "The page has no text";
  return "No sheet number or title was found in the title block";
}

/**
 * Reads the PDF bytes: `{pages, ocr: {pages: [...]}, sheetNumber, sheetTitle, how, confidence,
 * scanned, ocrPageNumbers, note}`; `ocrPageNumbers` are the pages read by OCR, `note` says
 * why no field was found. Throws on an unreadable PDF.
 */
export async function extractPdf(bytes) {
  const dir = await mkdtemp(join(tmpdir(), "standin-"));
  try {
    const file = join(dir, "in.pdf");
    await writeFile(file, bytes);
    // One pdfinfo for the count and every page's rotation, beside the text layer.
    const [info, layout] = await textLane(() => Promise.all([
      run("pdfinfo", ["-f", "1", "-l", "1000000", file]),
      run("pdftotext", ["-bbox-layout", "-enc", "UTF-8", file, "-"]),
    ]));
    const count = Number(/^Pages:\s+(\d+)/m.exec(info)?.[1] ?? 0);
    const rotations = parsePageRotations(info);
    const pages = parseBboxLayout(layout);
    const ocrResults = new Map();
    for (const p of pages) {
      const r = rotations.get(p.pageNumber) ?? 0;
      // Lines come in the displayed (rotated) frame; the page size does not.
      if (r === 90 || r === 270) [p.width, p.height] = [p.height, p.width];
    }
    // Scans: the pages without a text layer are rendered and read, a few at a time.
    await Promise.all(pages.filter((p) => !p.lines.length).map((p) => ocrLane(async () => {
      try {
        p.lines = await ocrPage(file, dir, p.pageNumber, p.width, p.height);
        p.angle = pageAngle(p.lines);
        ocrResults.set(p.pageNumber, {});
      } catch (e) {
        ocrResults.set(p.pageNumber, { error: e.message });
      }
    })));
    for (const p of pages) for (const l of p.lines) l.pageNumber = p.pageNumber;
    const { sheetNumber, sheetTitle, how, confidence } = findTitleBlock(pages[0]);
    const note = sheetNumber || sheetTitle ? null : noFieldsReason(pages[0], ocrResults.get(1));
    const ocrPageNumbers = [...ocrResults.keys()].filter((n) => !ocrResults.get(n).error).sort((a, b) => a - b);
    return { pages: count || pages.length, ocr: { pages }, sheetNumber, sheetTitle, how, confidence, scanned: ocrResults.has(1), ocrPageNumbers, note };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
