// Output names: one template filled with a file's position and field values,
// made safe as a file name on Windows, macOS and Linux.

export interface FilenameToken {
  token: string;
  label: string;
}

export const FILENAME_TOKENS: readonly FilenameToken[] = [
  { token: "{prefix}", label: "Number" },
  { token: "{sheet_number}", label: "Sheet Number" },
  { token: "{sheet_title}", label: "Sheet Title" },
  { token: "{original}", label: "Original Name" },
];

export const DEFAULT_FILENAME_TEMPLATE = "{prefix} {sheet_number} - {sheet_title}";

/** Marks where a token had an empty value; never survives into a result. */
export const EMPTY_VALUE_MARK = "\u0000";

export const OUTPUT_EXTENSION = ".pdf";
export const UNTITLED_NAME = "Untitled";

/** Longest name in UTF-8 bytes that every common file system takes. */
export const MAX_NAME_BYTES = 255;
/** Bytes kept free below MAX_NAME_BYTES for a collision suffix such as " (12345)". */
export const COLLISION_SUFFIX_ROOM = 10;

export interface NameFields {
  sheet_number?: string | null;
  sheet_title?: string | null;
}

const TOKEN_ALTERNATION = "\\{(?:prefix|sheet_number|sheet_title|original)\\}";
const TOKEN_PATTERN = new RegExp(TOKEN_ALTERNATION, "g");
const ADJACENT_TOKENS = new RegExp(`(${TOKEN_ALTERNATION})(?=${TOKEN_ALTERNATION})`, "g");
const PATH_SEPARATORS = /[/\\]/g;
const REMOVED_CHARACTERS = /[<>:"|?*]/g;
// C0 controls and DEL that are not white space (white space is collapsed instead).
const CONTROL_CHARACTERS = /[\u0000-\u0008\u000e-\u001f\u007f]/g;
// The same without U+0000, which marks empty values until they are resolved.
const CONTROL_CHARACTERS_BUT_MARK = /[\u0001-\u0008\u000e-\u001f\u007f]/g;
const WHITE_SPACE_RUN = /\s+/g;
const MARK_WITH_SEPARATORS = /[ \-_]*\u0000[ \-_]*/g;
const EDGE_SEPARATORS = /^[ \-_]+|[ \-_]+$/g;
const LAST_EXTENSION = /\.[^./\\]+$/;
const RESERVED_DEVICE = /^(?:CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$/i;

/** The cleaning applied to each token value. */
export function cleanNameValue(value: string | null | undefined): string {
  if (value === null || value === undefined || value === "") return "";
  return value
    .replace(PATH_SEPARATORS, "-")
    .replace(REMOVED_CHARACTERS, "")
    .replace(CONTROL_CHARACTERS, "")
    .replace(WHITE_SPACE_RUN, " ")
    .replace(/^ +| +$/g, "");
}

function prefixValue(index: number, width: number, start: number): string {
  const digits = String(start + index);
  return width > 0 ? digits.padStart(width, "0") : digits;
}

function withoutLastExtension(name: string): string {
  return name.replace(LAST_EXTENSION, "");
}

/** A stem naming a Windows device (CON, NUL, COM1, …, also before an extension) gets "_" after the device part. */
function avoidReservedDevice(stem: string): string {
  const dot = stem.indexOf(".");
  const head = dot < 0 ? stem : stem.slice(0, dot);
  const device = head.replace(/ +$/, "");
  if (!RESERVED_DEVICE.test(device)) return stem;
  return device + "_" + stem.slice(device.length);
}

const encoder = new TextEncoder();

function utf8Length(text: string): number {
  return encoder.encode(text).length;
}

/** Cuts text to at most maxBytes of UTF-8, never inside a character. */
export function cutToUtf8Bytes(text: string, maxBytes: number): string {
  if (utf8Length(text) <= maxBytes) return text;
  let bytes = 0;
  let out = "";
  for (const ch of text) {
    const size = utf8Length(ch);
    if (bytes + size > maxBytes) break;
    bytes += size;
    out += ch;
  }
  return out;
}

function capStem(stem: string): string {
  const room = MAX_NAME_BYTES - COLLISION_SUFFIX_ROOM - utf8Length(OUTPUT_EXTENSION);
  if (utf8Length(stem) <= room) return stem;
  const cut = cutToUtf8Bytes(stem, room).replace(/[ \-_.]+$/, "");
  return cut === "" ? UNTITLED_NAME : cut;
}

/** The output name of the file at index (0-based, in the full session list); always ends in ".pdf". */
export function buildOutputName(
  template: string,
  index: number,
  width: number,
  start: number,
  fields: NameFields,
  originalName: string,
): string {
  const values: Record<string, string> = {
    "{prefix}": prefixValue(index, width, start),
    "{sheet_number}": cleanNameValue(fields.sheet_number),
    "{sheet_title}": cleanNameValue(fields.sheet_title),
    "{original}": cleanNameValue(withoutLastExtension(originalName ?? "")),
  };
  // One pass, so a value that itself contains token text stays literal.
  const filled = template
    .replace(ADJACENT_TOKENS, "$1 ")
    .replace(TOKEN_PATTERN, (token) => values[token] || EMPTY_VALUE_MARK);
  let stem = filled
    .replace(PATH_SEPARATORS, "-")
    .replace(REMOVED_CHARACTERS, "")
    .replace(CONTROL_CHARACTERS_BUT_MARK, "")
    .replace(MARK_WITH_SEPARATORS, " ")
    .replace(WHITE_SPACE_RUN, " ")
    .replace(EDGE_SEPARATORS, "");
  if (stem === "") stem = UNTITLED_NAME;
  return capStem(avoidReservedDevice(stem)) + OUTPUT_EXTENSION;
}

/**
 * Whether the output name carries anything of the file itself: a sheet number
 * or title the template uses, or the original name. A name made of the prefix
 * and literal text alone says nothing about the file.
 */
export function carriesFieldValue(template: string, fields: NameFields, originalName: string): boolean {
  // The position is the same on both sides, so only the values can differ.
  return buildOutputName(template, 0, 1, 1, fields, originalName) !== buildOutputName(template, 0, 1, 1, {}, "");
}

/** Splits a name at its last "." into base and extension (the extension keeps the dot). */
export function splitExtension(name: string): { base: string; extension: string } {
  const dot = name.lastIndexOf(".");
  if (dot < 0) return { base: name, extension: "" };
  return { base: name.slice(0, dot), extension: name.slice(dot) };
}

const COLLISION_MIDDLE = /^ \(\d+\)$/;

/** True when actual is wanted, or wanted with a collision suffix " (k)" before its extension. */
export function nameMatches(actual: string, wanted: string): boolean {
  if (actual === wanted) return true;
  const { base, extension } = splitExtension(wanted);
  if (actual.length < base.length + extension.length + 4) return false;
  if (!actual.startsWith(base) || !actual.endsWith(extension)) return false;
  return COLLISION_MIDDLE.test(actual.slice(base.length, actual.length - extension.length));
}
