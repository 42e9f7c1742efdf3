// Sheet number and title from the text lines of one drawing sheet, read the way a person
// reads a title block: first by its own labels ("SHEET TITLE", "DWG NO." ...), then, for a
// block without labels, the number nearest the sheet's lower-right corner and the title
// nearest that number. See README.md ("How it finds the number and the title").

import { pageAngle, polygonDirection } from "./direction.mjs";

export const SHEET_NUMBER_RE = /^[A-Z]{1,3}-?\d{1,3}(\.\d+)?$/;

// Field labels, English and the other languages drawings commonly carry (README.md lists them).
const TITLE_WORDS = String.raw`(?:sheet|drawing|dwg\.?)\s*(?:title|name|contents)|sheet\s+contents|title|contents|naslov(?:\s+risbe)?|vsebina(?:\s+risbe)?|planinhalt|planbezeichnung|titel|inhalt|titre(?:\s+du\s+plan)?|désignation`;
const NUMBER_WORDS = String.raw`(?:sheet|drawing|dwg\.?)\s*(?:no\b\.?|number\b|num\b\.?|#)|risba\s*št\.?|št\.\s*risbe|številka\s+risbe|plan-?\s*nr\.?|plannummer|zeichnungs-?\s*nr\.?|blatt-?\s*nr\.?|n[°º]\s*de\s*plan|no\.?\s+de\s+plan|numéro\s+de\s+plan|sheet|blatt|list|planche`;
const TITLE_LABEL = new RegExp(String.raw`^\s*(${TITLE_WORDS})\s*([:.\-–]?)\s*(.*)$`, "iu");
const NUMBER_LABEL = new RegExp(String.raw`^\s*(${NUMBER_WORDS})\s*([:.\-#]?)\s*(.*)$`, "iu");
// Bare words that are labels only alone or before a sheet number ("SHEET 1 OF 4" is a count).
const BARE_NUMBER_WORDS = /^(sheet|blatt|list|planche)$/i;
const OTHER_LABEL =
  /^\s*(project(?:\s*(?:no\b\.?|number\b|name\b|#))?|job(?:\s*no\b\.?)?|client|owner|architect|engineer|consultant|date|scale|size|(?:drawn|checked|designed|approved|reviewed)(?:\s*by)?|revisions?|rev\b\.?|issued?(?:\s*for)?|seal|stamp|file(?:\s*name)?|plot(?:ted)?|address|location|phase|status|massstab|maßstab|datum|projekt|bauherr|merilo|investitor|objekt|échelle|projet|maître d'ouvrage)\s*([:]?)\s*(.*)$/iu;

// Lines that are never a title: stamps, dates, revision rows, firms, addresses, scales.
const STAMP = /\b(for construction|not for|preliminary|for review|for permit|for bid|bid set|issued for|approved|draft|void|confidential|do not scale|progress (?:set|print)|record drawing|as[- ]built|superseded)\b/i;
const DATE = /\b\d{1,4}[/.-]\d{1,2}[/.-]\d{1,4}\b|\b(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\.?\s+\d{1,2},?\s+\d{4}\b/i;
const FIRM = /\b(architects?|engineers?|engineering|associates|consultants?|consulting|llc|inc|ltd|llp|pllc|p\.c\.|studio|partners)\b\.?/i;
const ADDRESS = /\b(suite|street|avenue|ave|blvd|boulevard|road|tel|phone|fax)\b|www\.|@|\.com\b|\(\d{3}\)|\d{3}[-.\s]\d{3}[-.\s]\d{4}/i;
const LEADING_NOISE = /^\s*(project|client|owner|scale|drawn|checked|date|rev|revision|job|seal|key plan|north)\b/i;
const SHEET_COUNT = /^\s*(sheet|blatt|list|planche)\s+\d+\s*(of|von|od|de|\/)\s*\d+\s*$/i;
const HEADING = /^\s*(general\s+|structural\s+|sheet\s+)?(notes?|legend|abbreviations|symbols|schedules?|key\s*plan|index|drawing\s+index)\b/i;

// Numbers that only look like sheet numbers: code sections ("R302.13"), occupancy groups
// ("R-2"), and lines that cite a code, a detail or a room.
const CODE_SECTION = /^[A-Z]{1,2}\d{3,4}\.\d+$|^R-\d$/;
const CITING = /\b(section|sect\.|code|irc|ibc|cbc|nec|nfpa|asce|occupancy|group|zon(?:e|ing)|per|see|sim\.?|detail|ref\.?|typ\.?|room|rm\.?|office|corr(?:idor)?|mech\.?|bath|bedroom|closet|stair|elev\.?)\b/i;

const letters = (s) => s.replace(/[^\p{L}]/gu, "").length;
const BARE_TITLE_WORDS = /^(title|contents|titel|inhalt|titre|vsebina|naslov)$/i;

/** Classifies a line as a label: {kind: "title"|"number"|"other", rest} or null. */
export function readLabel(text) {
  if (SHEET_COUNT.test(text)) return null;
  const t = TITLE_LABEL.exec(text);
  // A bare "TITLE" is a label only alone or with its colon ("TITLE 24 REPORT" is not).
  if (t && (!BARE_TITLE_WORDS.test(t[1]) || t[2] || !t[3])) return { kind: "title", rest: t[3].trim() };
  const n = NUMBER_LABEL.exec(text);
  if (n) {
    const rest = n[3].trim();
    // "SHEET" alone is a label, or before a sheet number ("SHEET E101").
    if (!BARE_NUMBER_WORDS.test(n[1]) || !rest || SHEET_NUMBER_RE.test(rest.split(/\s+/)[0])) return { kind: "number", rest };
  }
  const o = OTHER_LABEL.exec(text);
  if (o && (o[2] || !o[3])) return { kind: "other", rest: o[3].trim() };
  return null;
}

/**
 * Line boxes turned so that text of reading direction `dir` (see direction.mjs) stands
 * upright, y down; `index` is the line's place in `page.lines`.
 */
export function toSheetFrame(page, dir = 0, lines = page.lines.map((line, index) => ({ line, index }))) {
  const W = page.width;
  const H = page.height;
  const map = {
    0: (X, Y) => [X, Y],
    90: (X, Y) => [Y, W - X],
    180: (X, Y) => [W - X, H - Y],
    "-90": (X, Y) => [H - Y, X],
  }[dir] ?? ((X, Y) => [X, Y]);
  const sheet = dir === 90 || dir === -90 ? { width: H, height: W } : { width: W, height: H };
  const items = lines.map(({ line: l, index }) => {
    const xs = [];
    const ys = [];
    for (let i = 0; i + 1 < l.polygon.length; i += 2) {
      const [x, y] = map(l.polygon[i], l.polygon[i + 1]);
      xs.push(x);
      ys.push(y);
    }
    const x1 = Math.min(...xs), x2 = Math.max(...xs), y1 = Math.min(...ys), y2 = Math.max(...ys);
    return { index, text: l.content.trim(), x1, y1, x2, y2, h: Math.max(1, y2 - y1) };
  });
  return { ...sheet, items };
}

const vOverlap = (a, b) => Math.min(a.y2, b.y2) - Math.max(a.y1, b.y1);
const hOverlap = (a, b) => Math.min(a.x2, b.x2) - Math.max(a.x1, b.x1);
const gap = (a, b) => Math.hypot(Math.max(0, a.x1 - b.x2, b.x1 - a.x2), Math.max(0, a.y1 - b.y2, b.y1 - a.y2));

/** The value cell of a label: text on its row to the right, else the text under it. */
function valueOf(label, items, isLabel) {
  const size = label.h;
  const beside = items
    .filter((m) => m !== label && m.x1 >= label.x2 - 1 && m.x1 - label.x2 < Math.max(160, 20 * size) && vOverlap(m, label) > 0.4 * Math.min(m.h, size))
    .sort((a, b) => a.x1 - b.x1)[0];
  const below = items
    .filter((m) => m !== label && m.y1 >= label.y2 - 0.3 * size && m.y1 - label.y2 < 2.5 * Math.max(size, m.h * 0.6) &&
      (hOverlap(m, label) > 0 || Math.abs(m.x1 - label.x1) < 3 * size))
    .sort((a, b) => a.y1 - b.y1 || Math.abs(a.x1 - label.x1) - Math.abs(b.x1 - label.x1))[0];
  const first = beside && !isLabel(beside) ? beside : below;
  if (!first || isLabel(first)) return [];
  return withContinuation(first, items, isLabel);
}

/** The line and up to two lines that continue it below (a title that wraps). */
function withContinuation(first, items, isLabel, accept = () => true) {
  const out = [first];
  let last = first;
  while (out.length < 3) {
    const next = items
      .filter((n) => !out.includes(n) && n.y1 >= last.y2 - 0.2 * last.h && n.y1 - last.y2 < 0.9 * last.h &&
        Math.abs(n.h - last.h) <= 0.3 * last.h && (Math.abs(n.x1 - last.x1) < 2 * last.h || Math.abs((n.x1 + n.x2) - (last.x1 + last.x2)) < 4 * last.h))
      .sort((a, b) => a.y1 - b.y1)[0];
    if (!next || isLabel(next) || !accept(next)) break;
    out.push(next);
    last = next;
  }
  return out;
}

const tidy = (text) => text.trim().replace(/\b([A-Z]{1,3}) ?- ?(\d)/g, "$1-$2"); // OCR spaces hyphens out ("S -302")

/** A sheet number somewhere in the text (a label's value may carry more words). */
function numberIn(text) {
  const t = tidy(text);
  if (SHEET_NUMBER_RE.test(t)) return t;
  return t.split(/\s+/).find((w) => SHEET_NUMBER_RE.test(w) && !CODE_SECTION.test(w)) ?? null;
}

/**
 * A number standing alone on its line, as title blocks print it: never a code section, an
 * occupancy group, or a tag in a line that cites a code, a detail or a room.
 */
function standaloneNumber(text) {
  const t = tidy(text).replace(/^(sheet|blatt|list|planche)\s+/i, "");
  if (!SHEET_NUMBER_RE.test(t) || CODE_SECTION.test(t) || CITING.test(text)) return null;
  return t;
}

function looksLikeTitle(item) {
  const t = item.text;
  return letters(t) >= 3 && !STAMP.test(t) && !DATE.test(t) && !FIRM.test(t) && !ADDRESS.test(t) &&
    !LEADING_NOISE.test(t) && !SHEET_COUNT.test(t) && !HEADING.test(t) && !/^\d+\.\s/.test(t) && !numberIn(t);
}

const median = (values) => {
  const v = [...values].sort((a, b) => a - b);
  return v.length ? v[Math.floor((v.length - 1) / 2)] : 0;
};

/** How sure each way of finding a field is; a document is as sure as its least sure field. */
export const CONFIDENCE = { label: 0.93, position: 0.55, caption: 0.35, missing: 0.62, none: 0.1 };

function confidenceOf(how) {
  const found = [how.number, how.title].filter(Boolean);
  if (!found.length) return CONFIDENCE.none;
  const least = Math.min(...found.map((h) => CONFIDENCE[h]));
  return found.length === 2 ? least : Math.min(least, CONFIDENCE.missing);
}

/**
 * Sheet number and title of one page of lines ({content, polygon} in the displayed frame,
 * polygons carrying their reading direction). Returns {sheetNumber, sheetTitle, how,
 * confidence}: `how.number` "label" or "position", `how.title` "label", "position" (the
 * text nearest the number) or "caption" (the largest title-like text of a sheet without a
 * number); the confidence is high only when both fields were read beside their labels.
 */
export function findTitleBlock(page) {
  const none = { sheetNumber: null, sheetTitle: null, how: null, confidence: CONFIDENCE.none };
  if (!page || !page.lines?.length) return none;
  const angle = pageAngle(page.lines);
  // Each reading direction in its own upright frame, the page's own first: a title strip
  // read bottom to top sits beside a plan read upright.
  const groups = new Map();
  page.lines.forEach((line, index) => {
    const d = polygonDirection(line.polygon);
    if (!groups.has(d)) groups.set(d, []);
    groups.get(d).push({ line, index });
  });
  const dirs = [angle, ...[...groups.keys()].filter((d) => d !== angle)].filter((d) => groups.has(d));
  const taken = new Set(); // indexes of values of labels that name something else (project, date...)
  const labelled = new Set();
  let sheetNumber = null;
  let titleLines = null;
  let numberItem = null;
  const how = { number: null, title: null };

  for (const d of dirs) {
    const { items } = toSheetFrame(page, d, groups.get(d));
    const labels = new Map(items.map((i) => [i, readLabel(i.text)]).filter(([, l]) => l));
    const isLabel = (i) => labels.has(i);
    for (const i of labels.keys()) labelled.add(i.index);
    for (const [item, label] of labels) {
      const value = label.rest ? [{ ...item, text: label.rest }] : valueOf(item, items, isLabel);
      if (!label.rest) for (const v of value) taken.add(v.index);
      if (label.kind === "number" && !sheetNumber && value.length) {
        const n = numberIn(value[0].text) ?? (/^[\p{L}0-9][\p{L}0-9.\-/]{0,11}$/iu.test(value[0].text) ? value[0].text : null);
        if (n) {
          sheetNumber = n;
          numberItem = value[0];
          how.number = "label";
        }
      }
      if (label.kind === "title" && !titleLines && value.length) {
        titleLines = value;
        how.title = "label";
      }
    }
  }

  // Guesses in the page's own frame, over every line.
  const { width, height, items } = toSheetFrame(page, angle);
  const free = (i) => !taken.has(i.index) && !labelled.has(i.index);
  const bodySize = median(items.map((i) => i.h));

  // The prominent number nearest the sheet's lower-right corner, within that quarter when
  // it has one; never one of a column of codes (a legend or a schedule).
  if (!sheetNumber) {
    const corner = { x1: width, x2: width, y1: height, y2: height };
    const inQuarter = (i) => Math.abs((i.x1 + i.x2) / 2 - width) <= width * 0.5 && Math.abs((i.y1 + i.y2) / 2 - height) <= height * 0.5;
    const codes = items.filter((i) => SHEET_NUMBER_RE.test(tidy(i.text).split(/\s+/)[0]));
    const inColumn = (i) => codes.filter((c) => c !== i && Math.abs(c.x1 - i.x1) < i.h && Math.abs(c.y1 - i.y1) < 4 * i.h).length >= 1;
    const found = items.filter((i) => free(i) && standaloneNumber(i.text) && i.h >= 1.5 * bodySize && !inColumn(i));
    const pool = found.some(inQuarter) ? found.filter(inQuarter) : found;
    pool.sort((a, b) => gap(a, corner) - gap(b, corner));
    if (pool.length) {
      numberItem = items.find((i) => i.index === pool[0].index);
      sheetNumber = standaloneNumber(pool[0].text);
      how.number = "position";
    }
  }

  const anchor = numberItem && items.find((i) => i.index === numberItem.index);
  const candidates = items.filter((i) => free(i) && (!anchor || i.index !== anchor.index) && looksLikeTitle(i));
  const isLabelIndex = (i) => labelled.has(i.index);
  // Without a title label: the title-like text nearest the number, with its wrapped lines.
  if (!titleLines && anchor) {
    // Nearer wins, and larger type counts as nearer: distance in the line's own text heights.
    candidates.sort((a, b) => gap(a, anchor) / a.h - gap(b, anchor) / b.h);
    const nearest = candidates[0];
    if (nearest && gap(nearest, anchor) < Math.max(width, height) * 0.25) {
      titleLines = wrapped(nearest, candidates, items, isLabelIndex);
      how.title = "position";
    }
  }
  // No number at all: the largest caption, when it stands out from the body text.
  if (!titleLines && !sheetNumber) {
    const caption = candidates.filter((i) => i.h >= 1.8 * bodySize).sort((a, b) => b.h - a.h)[0];
    if (caption) {
      titleLines = wrapped(caption, candidates, items, isLabelIndex);
      how.title = "caption";
    }
  }

  const sheetTitle = titleLines?.map((l) => l.text.trim()).filter(Boolean).join(" ") || null;
  const found = sheetNumber || sheetTitle;
  return { sheetNumber: sheetNumber ?? null, sheetTitle, how: found ? how : null, confidence: confidenceOf(how) };
}

/** A title line with the lines it wraps over, from its first line down. */
function wrapped(line, candidates, items, isLabel) {
  let top = line;
  for (let k = 0; k < 2; k++) {
    const up = candidates.find((p) => p.y2 <= top.y1 + 0.2 * top.h && top.y1 - p.y2 < 0.9 * top.h &&
      Math.abs(p.h - top.h) <= 0.3 * top.h && Math.abs(p.x1 - top.x1) < 2 * top.h);
    if (!up) break;
    top = up;
  }
  return withContinuation(top, items, isLabel, (i) => candidates.includes(i));
}
