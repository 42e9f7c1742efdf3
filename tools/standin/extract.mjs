// Text lines, page geometry and title-block fields from a PDF, through poppler's
// pdftotext (-bbox-layout) and pdfinfo; pages without a text layer through Tesseract.
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { availableParallelism, tmpdir } from "node:os";
import { join } from "node:path";
import { ocrPage } from "./ocr.mjs";
import { findTitleBlock } from "./titleblock.mjs";

export { findTitleBlock, SHEET_NUMBER_RE } from "./titleblock.mjs";

/** Scanned pages read at once; each Tesseract runs on one thread. */
const OCR_WORKERS = Math.max(1, Math.min(4, Math.floor(availableParallelism() / 2)));

function run(cmd, args) {
  return new Promise((resolve, reject) => {
    execFile(cmd, args, { maxBuffer: 64 * 1024 * 1024, timeout: 60_000 }, (err, stdout, stderr) => {
      if (err) reject(new Error(`${cmd} failed: ${String(stderr || err.message).trim()}`));
      else resolve(stdout);
    });
  });
}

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

/** Parses pdftotext's -bbox-layout XHTML into pages of lines with rectangles as polygons. */
export function parseBboxLayout(xhtml) {
  const pages = [];
  const pageRe = /<page\b([^>]*)>([\s\S]*?)<\/page>/g;
  for (const pm of xhtml.matchAll(pageRe)) {
    const pa = attrs(pm[1]);
    const lines = [];
    for (const lm of pm[2].matchAll(/<line\b([^>]*)>([\s\S]*?)<\/line>/g)) {
      const la = attrs(lm[1]);
      const words = [...lm[2].matchAll(/<word\b[^>]*>([\s\S]*?)<\/word>/g)].map((w) => decodeEntities(w[1]));
      const content = words.join(" ").trim();
      if (!content) continue;
      const x1 = round(+la.xMin), y1 = round(+la.yMin), x2 = round(+la.xMax), y2 = round(+la.yMax);
      lines.push({ content, polygon: [x1, y1, x2, y1, x2, y2, x1, y2] });
    }
    pages.push({ pageNumber: pages.length + 1, width: round(+pa.width), height: round(+pa.height), angle: 0, lines });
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
 * Reads the PDF bytes: `{pages, ocr: {pages: [...]}, sheetNumber, sheetTitle, scanned, note}`;
 * `note` says why no field was found. Throws on an unreadable PDF.
 */
export async function extractPdf(bytes) {
  const dir = await mkdtemp(join(tmpdir(), "standin-"));
  try {
    const file = join(dir, "in.pdf");
    await writeFile(file, bytes);
    // One pdfinfo for the count and every page's rotation, beside the text layer.
    const [info, layout] = await Promise.all([
      run("pdfinfo", ["-f", "1", "-l", "1000000", file]),
      run("pdftotext", ["-bbox-layout", "-enc", "UTF-8", file, "-"]),
    ]);
    const count = Number(/^Pages:\s+(\d+)/m.exec(info)?.[1] ?? 0);
    const rotations = parsePageRotations(info);
    const pages = parseBboxLayout(layout);
    const ocrResults = new Map();
    for (const p of pages) {
      const r = rotations.get(p.pageNumber) ?? 0;
      // Lines come in the displayed (rotated) frame; the page size does not.
      if (r === 90 || r === 270) [p.width, p.height] = [p.height, p.width];
      p.angle = r > 180 ? r - 360 : r;
    }
    // Scans: the pages without a text layer are rendered and read, a few at a time.
    const scans = pages.filter((p) => !p.lines.length);
    const next = () => scans.shift();
    const worker = async () => {
      for (let p = next(); p; p = next()) {
        try {
          p.lines = await ocrPage(file, dir, p.pageNumber, p.width, p.height);
          ocrResults.set(p.pageNumber, {});
        } catch (e) {
          ocrResults.set(p.pageNumber, { error: e.message });
        }
      }
    };
    await Promise.all(Array.from({ length: OCR_WORKERS }, worker));
    for (const p of pages) for (const l of p.lines) l.pageNumber = p.pageNumber;
    const { sheetNumber, sheetTitle, how } = findTitleBlock(pages[0], rotations.get(1) ?? 0);
    const note = sheetNumber || sheetTitle ? null : noFieldsReason(pages[0], ocrResults.get(1));
    return { pages: count || pages.length, ocr: { pages }, sheetNumber, sheetTitle, how, scanned: ocrResults.has(1), note };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
