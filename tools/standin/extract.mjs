// Text lines, page geometry and title-block fields from a PDF, through poppler's
// pdftotext (-bbox-layout) and pdfinfo.
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const SHEET_NUMBER_RE = /^[A-Z]{1,3}-?\d{1,3}(\.\d+)?$/;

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

function isUpperTitle(text) {
  const letters = text.replace(/[^A-Za-z]/g, "");
  return letters.length >= 3 && letters === letters.toUpperCase() && !SHEET_NUMBER_RE.test(text);
}

/**
 * Sheet number and title from the title block: the lines in the lower-right region of the
 * first page (the whole page when that region has none). The number is the matching line
 * nearest the lower-right corner; the title is the longest upper-case line nearest to it.
 */
export function findTitleBlock(page, rotation = 0) {
  if (!page || !page.lines.length) return { sheetNumber: null, sheetTitle: null };
  const centre = (l) => ({ x: (l.polygon[0] + l.polygon[2]) / 2, y: (l.polygon[1] + l.polygon[5]) / 2 });
  // The sheet's own lower-right corner, where a /Rotate turned it on the displayed page.
  const corner = {
    0: { x: page.width, y: page.height },
    90: { x: 0, y: page.height },
    180: { x: 0, y: 0 },
    270: { x: page.width, y: 0 },
  }[rotation] ?? { x: page.width, y: page.height };
  const inRegion = page.lines.filter((l) => {
    const c = centre(l);
    return Math.abs(c.x - corner.x) <= page.width * 0.5 && Math.abs(c.y - corner.y) <= page.height * 0.5;
  });
  const pool = inRegion.length ? inRegion : page.lines;
  const dist = (a, b) => Math.hypot(a.x - b.x, a.y - b.y);
  const numbers = pool.filter((l) => SHEET_NUMBER_RE.test(l.content.trim()) || l.content.trim().split(/\s+/).some((t) => SHEET_NUMBER_RE.test(t)));
  numbers.sort((a, b) => dist(centre(a), corner) - dist(centre(b), corner));
  let sheetNumber = null;
  let anchor = corner;
  if (numbers.length) {
    const line = numbers[0];
    const text = line.content.trim();
    sheetNumber = SHEET_NUMBER_RE.test(text) ? text : text.split(/\s+/).find((t) => SHEET_NUMBER_RE.test(t));
    anchor = centre(line);
  }
  const titles = pool.filter((l) => isUpperTitle(l.content.trim()) && !(sheetNumber && l.content.includes(sheetNumber)));
  let sheetTitle = null;
  if (titles.length) {
    titles.sort((a, b) => b.content.length - a.content.length || dist(centre(a), anchor) - dist(centre(b), anchor));
    sheetTitle = titles[0].content.trim();
  }
  return { sheetNumber, sheetTitle };
}

/** Reads the PDF bytes: `{pages, ocr: {pages: [...]}, sheetNumber, sheetTitle}`. Throws on an unreadable PDF. */
export async function extractPdf(bytes) {
  const dir = await mkdtemp(join(tmpdir(), "standin-"));
  try {
    const file = join(dir, "in.pdf");
    await writeFile(file, bytes);
    const info = await run("pdfinfo", [file]);
    const count = Number(/^Pages:\s+(\d+)/m.exec(info)?.[1] ?? 0);
    const rotInfo = count > 0 ? await run("pdfinfo", ["-f", "1", "-l", String(count), file]) : "";
    const rotations = parsePageRotations(rotInfo);
    const pages = parseBboxLayout(await run("pdftotext", ["-bbox-layout", "-enc", "UTF-8", file, "-"]));
    for (const p of pages) {
      const r = rotations.get(p.pageNumber) ?? 0;
      // Lines come in the displayed (rotated) frame; the page size does not.
      if (r === 90 || r === 270) [p.width, p.height] = [p.height, p.width];
      p.angle = r > 180 ? r - 360 : r;
    }
    const { sheetNumber, sheetTitle } = findTitleBlock(pages[0], rotations.get(1) ?? 0);
    return { pages: count || pages.length, ocr: { pages }, sheetNumber, sheetTitle };
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}
