// Sheet number and title from the text lines of one drawing sheet, read the way a person
// reads a title block: first by its own labels ("SHEET TITLE", "DWG NO." ...), then, for a
// block without labels, the number nearest the sheet's lower-right corner and the title
// nearest that number. See README.md ("How it finds the number and the title").

export const SHEET_NUMBER_RE = /^[A-Z]{1,3}-?\d{1,3}(\.\d+)?$/;

const TITLE_LABEL = /^\s*((?:sheet|drawing|dwg\.?)\s*(?:title|name)|title)\s*([:.\-–]?)\s*(.*)$/i;
const NUMBER_LABEL = /^\s*((?:sheet|drawing|dwg\.?)\s*(?:no\b\.?|number\b|num\b\.?|#)|sheet)\s*([:.\-#]?)\s*(.*)$/i;
const OTHER_LABEL =
  /^\s*(project(?:\s*(?:no\b\.?|number\b|name\b|#))?|job(?:\s*no\b\.?)?|client|owner|architect|engineer|consultant|date|scale|(?:drawn|checked|designed|approved|reviewed)(?:\s*by)?|revisions?|rev\b\.?|issued?(?:\s*for)?|seal|stamp|file(?:\s*name)?|plot(?:ted)?|address|location|phase|status)\s*([:]?)\s*(.*)$/i;

// Lines that are never a title: stamps, dates, revision rows, firms, addresses, scales.
const STAMP = /\b(for construction|not for|preliminary|for review|for permit|for bid|bid set|issued for|approved|draft|void|confidential|do not scale|progress (?:set|print)|record drawing|as[- ]built|superseded)\b/i;
const DATE = /\b\d{1,4}[/.-]\d{1,2}[/.-]\d{1,4}\b|\b(jan|feb|mar|apr|may|jun|jul|aug|sep|sept|oct|nov|dec)[a-z]*\.?\s+\d{1,2},?\s+\d{4}\b/i;
const FIRM = /\b(architects?|engineers?|engineering|associates|consultants?|consulting|llc|inc|ltd|llp|pllc|p\.c\.|studio|partners)\b\.?/i;
const ADDRESS = /\b(suite|street|avenue|ave|blvd|boulevard|road|tel|phone|fax)\b|www\.|@|\.com\b|\(\d{3}\)|\d{3}[-.\s]\d{3}[-.\s]\d{4}/i;
const LEADING_NOISE = /^\s*(project|client|owner|scale|drawn|checked|date|rev|revision|job|seal|key plan|north)\b/i;

const letters = (s) => s.replace(/[^A-Za-z]/g, "").length;

/** Classifies a line as a label: {kind: "title"|"number"|"other", rest} or null. */
export function readLabel(text) {
  const t = TITLE_LABEL.exec(text);
  // A bare "TITLE" is a label only alone or with its colon ("TITLE 24 REPORT" is not).
  if (t && (t[1].toLowerCase() !== "title" || t[2] || !t[3])) return { kind: "title", rest: t[3].trim() };
  const n = NUMBER_LABEL.exec(text);
  if (n) {
    const rest = n[3].trim();
    // "SHEET" alone is a label, or before a sheet number ("SHEET E101").
    if (n[1].toLowerCase() !== "sheet" || !rest || SHEET_NUMBER_RE.test(rest.split(/\s+/)[0])) return { kind: "number", rest };
  }
  const o = OTHER_LABEL.exec(text);
  if (o && (o[2] || !o[3])) return { kind: "other", rest: o[3].trim() };
  return null;
}

/** Line boxes turned into the sheet's own upright frame (y down), undoing a /Rotate. */
export function toSheetFrame(page, rotation = 0) {
  const W = page.width;
  const H = page.height;
  const map = {
    0: (X, Y) => [X, Y],
    90: (X, Y) => [Y, W - X],
    180: (X, Y) => [W - X, H - Y],
    270: (X, Y) => [H - Y, X],
  }[rotation] ?? ((X, Y) => [X, Y]);
  const sheet = rotation === 90 || rotation === 270 ? { width: H, height: W } : { width: W, height: H };
  const items = page.lines.map((l, index) => {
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
  const first = beside ?? below;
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

function numberIn(text) {
  // OCR may space the hyphen out ("S -302").
  const t = text.trim().replace(/\b([A-Z]{1,3}) ?- ?(\d)/g, "$1-$2");
  if (SHEET_NUMBER_RE.test(t)) return t;
  return t.split(/\s+/).find((w) => SHEET_NUMBER_RE.test(w)) ?? null;
}

function looksLikeTitle(item) {
  const t = item.text;
  return letters(t) >= 3 && !STAMP.test(t) && !DATE.test(t) && !FIRM.test(t) && !ADDRESS.test(t) &&
    !LEADING_NOISE.test(t) && !/^\d+\.\s/.test(t) && !numberIn(t);
}

/**
 * Sheet number and title of one page of OCR lines ({content, polygon} in the displayed
 * frame), `rotation` the page's /Rotate. Returns {sheetNumber, sheetTitle, how}.
 */
export function findTitleBlock(page, rotation = 0) {
  const none = { sheetNumber: null, sheetTitle: null, how: null };
  if (!page || !page.lines.length) return none;
  const { width, height, items } = toSheetFrame(page, rotation);
  const labels = new Map(items.map((i) => [i, readLabel(i.text)]).filter(([, l]) => l));
  const isLabel = (i) => labels.has(i);
  const taken = new Set(); // values of labels that name something else (project, date...)
  let sheetNumber = null;
  let titleLines = null;
  let numberItem = null;
  let how = { number: null, title: null };

  for (const [item, label] of labels) {
    const value = label.rest ? [{ ...item, text: label.rest }] : valueOf(item, items, isLabel);
    if (!label.rest) for (const v of value) taken.add(v);
    if (label.kind === "number" && !sheetNumber && value.length) {
      const n = numberIn(value[0].text) ?? (/^[A-Z0-9][A-Z0-9.-]{0,9}$/i.test(value[0].text) ? value[0].text : null);
      if (n) {
        sheetNumber = n;
        numberItem = label.rest ? item : value[0];
        how.number = "label";
      }
    }
    if (label.kind === "title" && !titleLines && value.length) {
      titleLines = value;
      how.title = "label";
    }
  }

  // The number nearest the sheet's lower-right corner, within that quarter when it has one.
  if (!sheetNumber) {
    const corner = { x1: width, x2: width, y1: height, y2: height };
    const inQuarter = (i) => Math.abs((i.x1 + i.x2) / 2 - width) <= width * 0.5 && Math.abs((i.y1 + i.y2) / 2 - height) <= height * 0.5;
    const found = items.filter((i) => !taken.has(i) && numberIn(i.text));
    const pool = found.some(inQuarter) ? found.filter(inQuarter) : found;
    pool.sort((a, b) => gap(a, corner) - gap(b, corner));
    if (pool.length) {
      numberItem = pool[0];
      sheetNumber = numberIn(pool[0].text);
      how.number = "nearest corner";
    }
  }

  // Without a title label: the title-like text nearest the number, with its wrapped lines.
  if (!titleLines && numberItem) {
    const candidates = items.filter((i) => i !== numberItem && !isLabel(i) && !taken.has(i) && looksLikeTitle(i));
    // Nearer wins, and larger type counts as nearer: distance in the line's own text heights.
    candidates.sort((a, b) => gap(a, numberItem) / a.h - gap(b, numberItem) / b.h);
    const nearest = candidates[0];
    if (nearest && gap(nearest, numberItem) < Math.max(width, height) * 0.25) {
      const ok = (i) => candidates.includes(i);
      // Walk up to the first line of a wrapped title, then read down.
      let top = nearest;
      for (let k = 0; k < 2; k++) {
        const up = candidates.find((p) => p.y2 <= top.y1 + 0.2 * top.h && top.y1 - p.y2 < 0.9 * top.h &&
          Math.abs(p.h - top.h) <= 0.3 * top.h && Math.abs(p.x1 - top.x1) < 2 * top.h);
        if (!up) break;
        top = up;
      }
      titleLines = withContinuation(top, items, isLabel, ok);
      how.title = "nearest number";
    }
  }

  const sheetTitle = titleLines?.map((l) => l.text.trim()).filter(Boolean).join(" ") || null;
  return { sheetNumber: sheetNumber ?? null, sheetTitle, how: sheetNumber || sheetTitle ? how : null };
}
